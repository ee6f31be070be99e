#include "login/LauncherDownload.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "app/LoginApp.h"
#include "app/Settings.h"
#include "login/GameLaunch.h"
#include "login/TextConversion.h"
#include "platform/Diagnostics.h"
#include "platform/Digest.h"
#include "platform/File.h"
#include "platform/Internet.h"
#include "platform/MainLoop.h"
#include "platform/Module.h"
#include "platform/Signature.h"
#include "platform/TextCodec.h"

namespace {

constexpr char16_t kUserAgent[] = u"qarvelle-login";
constexpr size_t kCopyBufferBytes = 256 * 1024;

using platform::CFileException;

// Tells whoever looks after the program why the launcher download failed; returns false.
bool DownloadFailed(const std::string& cause) {
    platform::ReportDiagnostic(platform::DiagnosticLevel::Warning, "launcher download failed",
                               cause);
    return false;
}

// The body of a small response, or nothing when it is longer than `limit` bytes.
std::optional<std::string> ReadSmallBody(platform::CHttpFile& request, size_t limit) {
    const std::optional<uint64_t> announced = request.QueryContentLength();
    if (announced && *announced > limit) return std::nullopt;
    std::string body;
    char buffer[1024];
    while (const size_t n = request.Read(buffer, sizeof buffer)) {
        if (n > limit - body.size()) return std::nullopt;  // an endless one
        body.append(buffer, n);
    }
    return body;
}

// Why the launcher's detached signature, fetched from beside it on the download host (`object`
// with ".minisig"), does not show that `key` signed what was written to `file` (and streamed
// through `verifier`); nothing when it does. Throws CInternetException as the body's transfer
// does.
std::optional<std::string> SignatureProblem(platform::CHttpConnection& connection,
                                            const std::u16string& object,
                                            const platform::CStagedFile& file,
                                            platform::CMinisignVerifier& verifier,
                                            const platform::MinisignPublicKey& key) {
    const std::unique_ptr<platform::CHttpFile> request =
        connection.OpenRequest(platform::HTTP_VERB_GET, object + u".minisig");
    if (!request) return "the signature could not be requested";
    request->SendRequest();
    if (const unsigned status = request->QueryInfoStatusCode();
        status != platform::HTTP_STATUS_OK) {
        return "the signature is missing (HTTP status " + std::to_string(status) + ")";
    }
    const std::optional<std::string> text =
        ReadSmallBody(*request, platform::kMaxMinisignSignatureBytes);
    if (!text) return "the signature is larger than a signature can be";
    const std::optional<platform::MinisignSignature> signature =
        platform::ParseMinisignSignature(*text);
    if (!signature) return "the signature is no minisign signature";
    bool verified = false;
    if (signature->algorithm == platform::MinisignAlgorithm::Prehashed) {
        verified = verifier.Verify(key, *signature);
    } else {
        // A legacy signature covers the file itself: read it back from the disk, not from
        // memory.
        const platform::CFileMapping written = file.MapWritten();
        verified = verifier.Verify(key, *signature, written.View());
    }
    if (!verified) return std::string("the signature does not verify with the launcher key");
    return std::nullopt;
}

// The download address as diagnostics give it.
std::string AddressForLog() {
    return platform::AddressForLog(platform::WideToUtf8(LauncherDownloadAddress()).c_str());
}

// Fetches the launcher into `path`. Returns true when the complete file is in place; on a file
// error returns false with the error in `fileError`, to be shown once the network is released.
// Every other failure is told to whoever looks after the program, but not a download the
// player ended.
bool FetchLauncher(const std::u16string& path, std::optional<CFileException>& fileError,
                   LauncherDownloadView* view) {
    unsigned service = 0;
    std::u16string server, object;
    platform::INTERNET_PORT port = 0;
    platform::AfxParseURL(LauncherDownloadAddress(), service, server, object, port);

    // A key that is set but is none verifies nothing: no download can be installed.
    const std::optional<std::string> publicKey = GetLauncherPublicKey();
    std::optional<platform::MinisignPublicKey> key;
    if (publicKey && !(key = platform::ParseMinisignPublicKey(*publicKey))) {
        return DownloadFailed("the launcher public key setting is no minisign public key");
    }

    platform::ReportDiagnostic(platform::DiagnosticLevel::Info, "downloading the launcher",
                               AddressForLog());
    platform::CInternetSession session(kUserAgent);
    const std::unique_ptr<platform::CHttpConnection> connection =
        session.GetHttpConnection(server, port, service == platform::AFX_INET_SERVICE_HTTPS);
    if (!connection) return DownloadFailed("no connection to " + AddressForLog());
    const std::unique_ptr<platform::CHttpFile> request =
        connection->OpenRequest(platform::HTTP_VERB_GET, object);
    if (!request) return DownloadFailed("the request could not be made");
    try {
        request->SendRequest();
        if (const unsigned status = request->QueryInfoStatusCode();
            status != platform::HTTP_STATUS_OK) {
            return DownloadFailed("HTTP status " + std::to_string(status));
        }
        const uint64_t limit = GetLauncherSizeLimit();
        const auto overLimit = [limit] {
            return DownloadFailed("the launcher is larger than the limit of " +
                                  std::to_string(limit) + " bytes");
        };
        const std::optional<uint64_t> announced = request->QueryContentLength();
        if (announced && *announced > limit) return overLimit();

        platform::CStagedFile::RemoveStale(path);
        platform::CStagedFile file(path);
        const std::optional<std::string> expected = GetLauncherSha256();
        std::optional<platform::CSha256> digest;  // only when there is one to match
        if (expected) digest.emplace();
        std::optional<platform::CMinisignVerifier> verifier;  // only when a signature is asked for
        if (key) verifier.emplace();
        std::vector<char> buffer(kCopyBufferBytes);
        while (const size_t n = request->Read(buffer.data(), buffer.size())) {
            if (n > limit - file.BytesWritten()) return overLimit();  // an endless body
            file.Write(buffer.data(), n);
            if (digest) digest->Update(buffer.data(), n);
            if (verifier) verifier->Update(buffer.data(), n);
            if (view) view->ShowDownloadProgress(file.BytesWritten(), announced);
        }
        if (file.BytesWritten() == 0 || (announced && *announced != file.BytesWritten())) {
            return DownloadFailed("the body is incomplete: " + std::to_string(file.BytesWritten()) +
                                  " bytes of " +
                                  (announced ? std::to_string(*announced) : "a non-empty body"));
        }
        if (digest && digest->HexDigest() != *expected) {
            return DownloadFailed("the launcher does not match the launcher digest");
        }
        request->Close();
        if (key) {
            if (const std::optional<std::string> problem =
                    SignatureProblem(*connection, object, file, *verifier, *key)) {
                return DownloadFailed(*problem);
            }
        }
        file.Commit(platform::FileAccess::Executable);
        platform::ReportDiagnostic(platform::DiagnosticLevel::Info, "launcher downloaded",
                                   std::to_string(file.BytesWritten()) + " bytes");
        return true;
    } catch (const platform::CInternetException& e) {
        if (platform::IsQuitPending()) return false;  // the player ended it
        return DownloadFailed(e.what());
    } catch (const CFileException& e) {
        fileError = e;
        DownloadFailed("a file error with " + platform::WideToUtf8(e.m_strFileName) +
                       (e.m_lOsError ? std::string(": ") + std::strerror(e.m_lOsError) : ""));
        return false;
    }
}

// Whether the launcher lies at `path` and, when its digest is known, matches it; one that does
// not match is fetched again and replaced.
bool PresentLauncherIsGenuine(const std::u16string& path) {
    if (!platform::PathFileExistsW(path)) return false;
    const std::optional<std::string> expected = GetLauncherSha256();
    return !expected || platform::Sha256OfFile(path) == *expected;
}

}  // namespace

std::u16string LauncherPath() {
    return GetModuleDirectory() + u"/" + kLauncherFileName;
}

std::u16string LauncherDownloadAddress() {
    return HostBaseAddress(GetDownloadHost()) + kLauncherObjectPath;
}

void EnsureLauncherAndLaunch(LauncherDownloadView* view) {
    const std::u16string path = LauncherPath();
    if (!PresentLauncherIsGenuine(path)) {
        std::optional<CFileException> fileError;
        const bool fetched = FetchLauncher(path, fileError, view);
        if (view) view->HideDownloadProgress();
        if (fileError) fileError->ReportError();
        if (!fetched) {
            // A file error has said what went wrong; a cancelled download needs no word.
            if (view && !fileError && !platform::IsQuitPending()) view->ShowDownloadFailed();
            return;
        }
    }
    LaunchGameClient(NarrowToWide(theApp.m_strLoginData));
}
