/*
 * Converts text between UTF-16 and three narrow forms: UTF-8, the calling thread's locale code
 * set, and file-name bytes. UTF-8 is encoded and decoded by hand, through two templates that take
 * what an unpaired surrogate or a bad byte becomes. Any other code set goes through iconv. A
 * thread_local ThreadConverter holds one descriptor pair and reopens it when the code set's name
 * changes. RunIconv drives a descriptor over the whole input and appends its output through a sink
 * that takes either plain bytes or native-order UTF-16 units. When iconv does not know the code
 * set, only ASCII survives.
 */
#include "platform/TextCodec.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr char kDefaultChar = '?';
constexpr char16_t kReplacementChar = u'\uFFFD';

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// A byte of a file name that is not part of UTF-8 (always 0x80 or above) is kept as the unpaired
// surrogate U+DC00 + byte.
constexpr char16_t kEscapedByteBase = 0xDC00;
// Only U+DC80..U+DCFF count. Every byte below 0x80 decodes as ASCII, so an escaped byte is never
// lower.
bool IsEscapedByte(char16_t c) {
    return c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xFF;
}

bool IsUtf8Name(const std::string& name) {
    return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

// Expects a scalar value of at most U+10FFFF. Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Example: U+1F600 minus 0x10000 is 0xF600. 0xF600>>10 = 0x3D gives 0xD83D, and 0xF600&0x3FF =
// 0x200 gives 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the bytes there do not
// start a valid, shortest-form sequence of a scalar value.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the input fails as a whole. The caller then replaces only
    // the lead byte and resumes at the next one.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The minimum rejects overlong forms. For example, E0 80 80 builds 0, which is below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

const char* Utf16Name() {
    // Native byte order, so the char16_t buffers are handed to iconv as raw bytes and read back
    // the same way.
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

// One iconv descriptor pair per thread, reopened when the thread's code set changes.
class ThreadConverter {
public:
    ~ThreadConverter() { Close(); }

    iconv_t ToNarrow(const std::string& codeSet) { return Prepare(codeSet) ? m_toNarrow : kNone; }
    iconv_t ToWide(const std::string& codeSet) { return Prepare(codeSet) ? m_toWide : kNone; }

    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

private:
    // A failed open still records the name. Later calls with the same name return kNone without
    // retrying, until the name changes.
    bool Prepare(const std::string& codeSet) {
        if (codeSet != m_codeSet) {
            Close();
            m_codeSet = codeSet;
            m_toNarrow = iconv_open(codeSet.c_str(), Utf16Name());
            m_toWide = iconv_open(Utf16Name(), codeSet.c_str());
        }
        return m_toNarrow != kNone && m_toWide != kNone;
    }
    void Close() {
        if (m_toNarrow != kNone) iconv_close(m_toNarrow);
        if (m_toWide != kNone) iconv_close(m_toWide);
        m_toNarrow = m_toWide = kNone;
        m_codeSet.clear();
    }

    std::string m_codeSet;
    iconv_t m_toNarrow = kNone;
    iconv_t m_toWide = kNone;
};

// Per thread, because a descriptor carries shift state between iconv calls.
thread_local ThreadConverter t_converter;

struct NarrowSink {
    static void Append(std::string& out, std::string_view bytes) { out += bytes; }
};
struct WideSink {
    static void Append(std::u16string& out, std::string_view bytes) {
        // Each pair of output bytes is copied as one UTF-16 unit in native order.
        const size_t units = bytes.size() / 2;
        const size_t at = out.size();
        out.resize(at + units);
        std::memcpy(out.data() + at, bytes.data(), units * 2);
    }
};

// Runs iconv over the whole input; on a unit that is invalid or has no conversion, calls
// onInvalid(out), skips `skip(in, left)` bytes and goes on. Ends with the shift state reset.
template <typename Sink, typename Out, typename OnInvalid, typename Skip>
void RunIconv(iconv_t cd, const char* in, size_t inLeft, Out& out, OnInvalid onInvalid, Skip skip) {
    // Resets the shift state left over from the descriptor's earlier use on this thread.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string buffer(inLeft * 4 + 16, '\0');
    char* inPtr = const_cast<char*>(in);
    auto convert = [&](bool finish) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t rc = finish ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                 : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const int error = rc == static_cast<size_t>(-1) ? errno : 0;
        Sink::Append(out, std::string_view(buffer.data(), outPtr - buffer.data()));
        return error;
    };
    while (inLeft > 0) {
        const int error = convert(false);
        // E2BIG means the buffer filled. Its contents were already appended, so the loop converts
        // again into the emptied buffer.
        if (error == E2BIG || error == 0) continue;
        onInvalid(out);
        if (error != EILSEQ && error != EINVAL) return;  // not an input fault: stop, never loop
        // EINVAL is an incomplete sequence at the end of the input, and the rest is dropped after
        // one replacement. For EILSEQ, the skip callback decides how far to go, capped at what is
        // left.
        const size_t n = error == EINVAL ? inLeft : std::min(inLeft, skip(inPtr, inLeft));
        inPtr += n;
        inLeft -= n;
    }
    // A call with no input writes any closing shift sequence. It repeats while the output is full.
    while (convert(true) == E2BIG) {
    }
}

}  // namespace

std::string ThreadCodeSetName() {
    const char* name = nl_langinfo(CODESET);
    // An empty or missing name falls back to ASCII's name.
    return name && *name ? name : "ANSI_X3.4-1968";
}

namespace {

// UTF-16 as UTF-8; an unpaired surrogate becomes `lone(c)`.
template <typename Lone>
std::string EncodeWideToUtf8(std::u16string_view wide, Lone lone) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        // Example: D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600.
        if (IsHighSurrogate(c) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            out += lone(c);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace

std::string WideToUtf8(std::u16string_view wide) {
    return EncodeWideToUtf8(wide, [](char16_t) { return kDefaultChar; });
}

namespace {

// UTF-8 as UTF-16; a byte that starts no valid sequence becomes `invalid(byte)`.
template <typename Invalid>
std::u16string DecodeUtf8ToWide(std::string_view utf8, Invalid invalid) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp;
        const size_t length = DecodeUtf8(utf8, i, cp);
        if (length == 0) {
            // The scan advances a single byte, so later valid sequences still decode. For example,
            // E2 82 41 gives U+FFFD, U+FFFD, then 'A'.
            out += invalid(static_cast<unsigned char>(utf8[i]));
            ++i;
        } else {
            AppendUtf16(out, cp);
            i += length;
        }
    }
    return out;
}

}  // namespace

std::u16string Utf8ToWide(std::string_view utf8) {
    return DecodeUtf8ToWide(utf8, [](unsigned char) { return kReplacementChar; });
}

std::u16string FileNameToWide(std::string_view name) {
    // A byte that starts no valid sequence is always 0x80 or above. It lands in U+DC80..U+DCFF,
    // which WideToFileName turns back into the same byte.
    return DecodeUtf8ToWide(
        name, [](unsigned char byte) { return static_cast<char16_t>(kEscapedByteBase + byte); });
}

std::string WideToFileName(std::u16string_view wide) {
    return EncodeWideToUtf8(wide, [](char16_t c) {
        // c - 0xDC00 lies in 0x80..0xFF, the original byte. Lone surrogates outside that range
        // become '?'.
        return IsEscapedByte(c) ? static_cast<char>(c - kEscapedByteBase) : kDefaultChar;
    });
}

std::string WideToThreadCodeSet(std::u16string_view wide) {
    const std::string codeSet = ThreadCodeSetName();
    // UTF-8 locales bypass iconv. They use the same rule of '?' for each lone surrogate.
    if (IsUtf8Name(codeSet)) return WideToUtf8(wide);
    std::string out;
    iconv_t cd = t_converter.ToNarrow(codeSet);
    if (cd == ThreadConverter::kNone) {  // a code set iconv does not know: keep ASCII only
        for (char16_t c : wide)
            out += c < 0x80 ? static_cast<char>(c) : kDefaultChar;
        return out;
    }
    // The input length is given in bytes, two per unit.
    RunIconv<NarrowSink>(
        cd, reinterpret_cast<const char*>(wide.data()), wide.size() * 2, out,
        [](std::string& o) { o += kDefaultChar; },
        [](const char* in, size_t left) -> size_t {
            char16_t c;
            std::memcpy(&c, in, 2);
            if (IsHighSurrogate(c) && left >= 4) {
                char16_t next;
                std::memcpy(&next, in + 2, 2);
                if (IsLowSurrogate(next)) return 4;
            }
            return 2;
        });
    return out;
}

std::u16string ThreadCodeSetToWide(std::string_view narrow) {
    const std::string codeSet = ThreadCodeSetName();
    if (IsUtf8Name(codeSet)) return Utf8ToWide(narrow);
    std::u16string out;
    iconv_t cd = t_converter.ToWide(codeSet);
    if (cd == ThreadConverter::kNone) {
        for (char c : narrow)
            out += static_cast<unsigned char>(c) < 0x80 ? c : kReplacementChar;
        return out;
    }
    RunIconv<WideSink>(
        cd, narrow.data(), narrow.size(), out, [](std::u16string& o) { o += kReplacementChar; },
        [](const char*, size_t) -> size_t { return 1; });
    return out;
}

}  // namespace platform
