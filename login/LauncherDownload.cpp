#include "login/LauncherDownload.h"

#include <memory>
#include <optional>
#include <vector>

#include "app/LoginApp.h"
#include "app/Settings.h"
#include "login/GameLaunch.h"
#include "login/TextConversion.h"
#include "platform/Digest.h"
#include "platform/File.h"
#include "platform/Internet.h"
#include "platform/MainLoop.h"
#include "platform/Module.h"
#include "platform/Signature.h"

namespace {

constexpr char16_t kUserAgent[] = u"qarvelle-login";
constexpr size_t kCopyBufferBytes = 256 * 1024;

using platform::CFileException;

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

// Whether the launcher's detached signature, fetched from beside it on the download host
// (`object` with ".minisig"), says `key` signed what was written to `file` (and streamed through
// `verifier`). Throws CInternetException as the body's transfer does.
bool SignatureVerifies(platform::CHttpConnection& connection, const std::u16string& object,
                       const platform::CStagedFile& file, platform::CMinisignVerifier& verifier,
                       const platform::MinisignPublicKey& key) {
    const std::unique_ptr<platform::CHttpFile> request =
        connection.OpenRequest(platform::HTTP_VERB_GET, object + u".minisig");
    if (!request) return false;
    request->SendRequest();
    if (request->QueryInfoStatusCode() != platform::HTTP_STATUS_OK) return false;
    const std::optional<std::string> text =
        ReadSmallBody(*request, platform::kMaxMinisignSignatureBytes);
    if (!text) return false;
    const std::optional<platform::MinisignSignature> signature =
        platform::ParseMinisignSignature(*text);
    if (!signature) return false;
    if (signature->algorithm == platform::MinisignAlgorithm::Prehashed) {
        return verifier.Verify(key, *signature);
    }
    // A legacy signature covers the file itself: read it back from the disk, not from memory.
    const platform::CFileMapping written = file.MapWritten();
    return verifier.Verify(key, *signature, written.View());
}

// Fetches the launcher into `path`. Returns true when the complete file is in place; on a file
// error returns false with the error in `fileError`, to be shown once the network is released.
bool FetchLauncher(const std::u16string& path, std::optional<CFileException>& fileError,
                   LauncherDownloadView* view) {
    unsigned service = 0;
    std::u16string server, object;
    platform::INTERNET_PORT port = 0;
    platform::AfxParseURL(LauncherDownloadAddress(), service, server, object, port);

    // A key that is set but is none verifies nothing: no download can be installed.
    const std::optional<std::string> publicKey = GetLauncherPublicKey();
    std::optional<platform::MinisignPublicKey> key;
    if (publicKey && !(key = platform::ParseMinisignPublicKey(*publicKey))) return false;

    platform::CInternetSession session(kUserAgent);
    const std::unique_ptr<platform::CHttpConnection> connection =
        session.GetHttpConnection(server, port, service == platform::AFX_INET_SERVICE_HTTPS);
    if (!connection) return false;
    const std::unique_ptr<platform::CHttpFile> request =
        connection->OpenRequest(platform::HTTP_VERB_GET, object);
    if (!request) return false;
    try {
        request->SendRequest();
        if (request->QueryInfoStatusCode() != platform::HTTP_STATUS_OK) return false;
        const uint64_t limit = GetLauncherSizeLimit();
        const std::optional<uint64_t> announced = request->QueryContentLength();
        if (announced && *announced > limit) return false;

        platform::CStagedFile::RemoveStale(path);
        platform::CStagedFile file(path);
        const std::optional<std::string> expected = GetLauncherSha256();
        std::optional<platform::CSha256> digest;  // only when there is one to match
        if (expected) digest.emplace();
        std::optional<platform::CMinisignVerifier> verifier;  // only when a signature is asked for
        if (key) verifier.emplace();
        std::vector<char> buffer(kCopyBufferBytes);
        while (const size_t n = request->Read(buffer.data(), buffer.size())) {
            if (n > limit - file.BytesWritten()) return false;  // an endless body
            file.Write(buffer.data(), n);
            if (digest) digest->Update(buffer.data(), n);
            if (verifier) verifier->Update(buffer.data(), n);
            if (view) view->ShowDownloadProgress(file.BytesWritten(), announced);
        }
        if (file.BytesWritten() == 0 || (announced && *announced != file.BytesWritten())) {
            return false;
        }
        if (digest && digest->HexDigest() != *expected) return false;  // not the operator's
        request->Close();
        if (key && !SignatureVerifies(*connection, object, file, *verifier, *key)) return false;
        file.Commit(platform::FileAccess::Executable);
        return true;
    } catch (const platform::CInternetException&) {
        return false;
    } catch (const CFileException& e) {
        fileError = e;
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
