/*
 * Translates between the text forms of the page channel and the program's values, with no state of
 * its own. Texts are escaped and unescaped. The page script's JSON is parsed into PageMessage and
 * DocumentSnapshot, with size and nesting capped in ParseObject before any member is read, and
 * members checked for type as they are read. A prompt is routed by its marker. A window.external
 * request is decoded field by field with DecodeValue, run through IDispatch, and its result
 * written back with EncodeValue.
 */
#include "platform/PageChannel.h"

#include <json/reader.h>
#include <json/value.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {

std::string EscapeText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c >= 0x20 && c <= 0x7e && c != u'\\' && c != u';') {
            out += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out;
}

std::u16string UnescapeText(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
            const std::string digits(text.substr(i + 2, 4));
            char* end = nullptr;
            const unsigned long code = std::strtoul(digits.c_str(), &end, 16);
            // It counts as an escape only when strtoul used all four characters; i += 5 and the
            // loop's ++i then step past all six.
            if (end == digits.c_str() + 4) {
                out += static_cast<char16_t>(code);
                i += 5;
                continue;
            }
        }
        // A plain byte is widened unchanged, so a byte above 0x7e becomes the code unit of the
        // same value rather than being read as UTF-8.
        out += static_cast<unsigned char>(text[i]);
    }
    return out;
}

namespace {

// A one-letter tag followed by its text. Appended rather than written as "s" + text: GCC 12 at
// -O3 takes prepending to a temporary string for an overlapping copy (-Wrestrict).
std::string Tagged(char tag, std::string_view text) {
    std::string tagged(1, tag);
    tagged += text;
    return tagged;
}

// A value of the channel as a VARIANT.
CComVariant DecodeValue(std::string_view value) {
    CComVariant result;
    // An empty value gives VT_EMPTY, as an unknown tag does below.
    if (value.empty()) return result;
    switch (value[0]) {
        case 's':
            return CComVariant(UnescapeText(value.substr(1)));
        case 'n': {
            const std::string text(value.substr(1));
            const double number = std::strtod(text.c_str(), nullptr);
            // Whole numbers in the int32 range become VT_I4 and everything else VT_R8: "n3" gives
            // 3, while "n2.5" and "n3e10" give doubles; text strtod cannot read, like "nabc",
            // gives the integer 0.
            if (std::isfinite(number) && number == std::trunc(number) && number >= INT32_MIN &&
                number <= INT32_MAX) {
                return CComVariant(static_cast<int32_t>(number));
            }
            result.vt = VT_R8;
            result.dblVal = number;
            return result;
        }
        case 'b':
            result.vt = VT_BOOL;
            // Only "b1" is true; "b", "b0" and "b2" all read false.
            result.boolVal = value.size() > 1 && value[1] == '1' ? VARIANT_TRUE : VARIANT_FALSE;
            return result;
        case 'z':
            result.vt = VT_NULL;
            return result;
        case 'o':
            result.vt = VT_DISPATCH;
            // No object crosses the channel: "o" gives a dispatch variant with no pointer in it.
            result.pdispVal = nullptr;
            return result;
        default:
            return result;
    }
}

std::string EncodeValue(const VARIANT& value) {
    char number[40];
    switch (value.vt) {
        case VT_BSTR:
            // A null BSTR reads as the empty text.
            return Tagged('s', EscapeText(std::u16string_view(value.bstrVal ? value.bstrVal : u"",
                                                              SysStringLen(value.bstrVal))));
        case VT_I4:
            return Tagged('n', std::to_string(value.lVal));
        case VT_UINT:
            return Tagged('n', std::to_string(value.uintVal));
        case VT_R8:
            // %.17g writes enough digits for strtod in DecodeValue to read back the same double.
            std::snprintf(number, sizeof number, "%.17g", value.dblVal);
            return Tagged('n', number);
        case VT_BOOL:
            return value.boolVal ? "b1" : "b0";
        case VT_NULL:
            return "z";
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return "o";
        default:
            // Any other type, VT_EMPTY included, goes as "u".
            return "u";
    }
}

// Always gives at least one field: "" gives one empty field, and "7;;sa" gives "7", "" and "sa".
std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(';', start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

bool ParseDispId(std::string_view text, DISPID& id) {
    const std::string digits(text);
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, 10);
    // The whole text must be read by strtol, which allows a sign and leading space; "12x" and ""
    // fail, as does a value outside the int32 range.
    if (digits.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
    id = static_cast<DISPID>(value);
    return true;
}

// Members of the page's JSON, read without trusting their types. Texts come escaped.
std::u16string StringMember(const Json::Value& object, const char* name) {
    const Json::Value& value = object[name];
    return value.isString() ? UnescapeText(value.asString()) : std::u16string();
}
bool BoolMember(const Json::Value& object, const char* name) {
    const Json::Value& value = object[name];
    return value.isBool() && value.asBool();
}
uint64_t UInt64Member(const Json::Value& object, const char* name) {
    const Json::Value& value = object[name];
    return value.isUInt64() ? value.asUInt64() : 0;
}
uint32_t UIntMember(const Json::Value& object, const char* name) {
    const Json::Value& value = object[name];
    return value.isUInt() ? value.asUInt() : 0;
}

std::optional<Json::Value> ParseObject(const std::string& json) {
    // The size is checked before parsing, so an overlong text is dropped unread; stackLimit caps
    // nesting, and the reader's throw past it becomes no value below.
    if (json.size() > kMaxPageMessageBytes) return std::nullopt;
    Json::Value root;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = 200;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) {
            return std::nullopt;
        }
    } catch (const std::exception&) {  // nesting beyond the limit
        return std::nullopt;
    }
    // An array or scalar root is no message.
    if (!root.isObject()) return std::nullopt;
    return root;
}

ElementData ParseElement(const Json::Value& element) {
    ElementData data;
    if (!element.isObject()) return data;
    data.tagName = StringMember(element, "tag");
    data.isAnchor = BoolMember(element, "anchor");
    data.href = StringMember(element, "href");
    data.id = UInt64Member(element, "id");
    return data;
}

DocumentSnapshot ParseSnapshot(const Json::Value& root) {
    DocumentSnapshot snapshot;
    if (!root.isObject()) return snapshot;
    snapshot.url = StringMember(root, "url");
    const Json::Value& elements = root["elements"];
    if (!elements.isArray()) return snapshot;
    snapshot.elements.reserve(elements.size());
    for (const Json::Value& element : elements)
        snapshot.elements.push_back(ParseElement(element));
    return snapshot;
}

}  // namespace

PageMessage ParsePageMessage(const std::string& json) {
    PageMessage message;
    const std::optional<Json::Value> root = ParseObject(json);
    if (!root) return message;
    // "top" and "url" are read for every type, so an unknown "t" still fills them while kind stays
    // None.
    const std::u16string type = StringMember(*root, "t");
    message.top = BoolMember(*root, "top");
    message.url = StringMember(*root, "url");
    if (type == u"navigate") {
        message.kind = PageMessage::Navigate;
    } else if (type == u"complete") {
        message.kind = PageMessage::Complete;
        // A completed frame other than the top one carries no snapshot.
        if (message.top) message.document = ParseSnapshot((*root)["doc"]);
    } else if (type == u"snapshot") {
        message.kind = PageMessage::Snapshot;
        message.request = UIntMember(*root, "id");
        message.document = ParseSnapshot((*root)["doc"]);
    } else if (type == u"click") {
        message.kind = PageMessage::Click;
        message.cookie = UIntMember(*root, "cookie");
        const Json::Value& source = (*root)["src"];
        // A "src" that is no object leaves source empty, while an object with bad members still
        // gives an ElementData with empty fields.
        if (source.isObject()) message.source = ParseElement(source);
    }
    return message;
}

std::optional<DocumentSnapshot> ParseDocumentSnapshot(const std::string& json) {
    const std::optional<Json::Value> root = ParseObject(json);
    if (!root) return std::nullopt;
    return ParseSnapshot(*root);
}

PromptRoute RoutePrompt(const ChannelMarkers& markers, std::string_view message,
                        std::string_view text) {
    // An empty marker never matches. With host marker "H" and page marker "P": "H" with text
    // "Mabc" is a PageMessage, "H" with "Gx" is Refused, "P" with "Gx" is an ExternalRequest, and
    // "P" with "Mabc" is Refused.
    const bool isMessage = !text.empty() && text[0] == 'M';
    if (!markers.host.empty() && message == markers.host) {
        return isMessage ? PromptRoute::PageMessage : PromptRoute::Refused;
    }
    if (!markers.page.empty() && message == markers.page) {
        return isMessage ? PromptRoute::Refused : PromptRoute::ExternalRequest;
    }
    return PromptRoute::NotOurs;
}

std::string AnswerExternalRequest(IDispatch* external, const std::string& request) {
    // "N" is the answer for no request or no object, and "E" below for a malformed or failed call.
    if (request.empty() || !external) return "N";
    const char op = request[0];
    const std::string_view body = std::string_view(request).substr(1);
    // For a member found with id 5 whose value is 3, "Gfoo" answers "F5;n3" and "Hfoo" answers
    // "F5".
    if (op == 'G' || op == 'H') {
        std::u16string name = UnescapeText(body);
        OLECHAR* names[] = {name.data()};
        DISPID id = DISPID_UNKNOWN;
        if (FAILED(external->GetIDsOfNames(IID_IUnknown, names, 1, LOCALE_USER_DEFAULT, &id)) ||
            id == DISPID_UNKNOWN) {
            return "N";
        }
        std::string answer = Tagged('F', std::to_string(id));
        if (op == 'H') return answer;
        CComVariant value;
        DISPPARAMS none;
        if (FAILED(external->Invoke(id, IID_IUnknown, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                    &none, &value, nullptr, nullptr))) {
            // A failed property get leaves the value empty, so the answer ends in ";u".
            VariantClear(&value);
        }
        return answer + ";" + EncodeValue(value);
    }
    const std::vector<std::string_view> fields = SplitFields(body);
    DISPID id;
    if (fields.empty() || !ParseDispId(fields[0], id)) return "E";
    std::vector<CComVariant> arguments;
    uint16_t flags = DISPATCH_METHOD;
    DISPID putId = -3;  // DISPID_PROPERTYPUT: the named argument of a property put
    DISPPARAMS params;
    // Arguments are pushed from the last field back to the third, so "I7;2;sa;sb" gives rgvarg[0]
    // = "b" and rgvarg[1] = "a", last argument first as IDispatch expects; the count field itself
    // is not read.
    if (op == 'I') {
        for (size_t i = fields.size(); i > 2; --i)
            arguments.push_back(DecodeValue(fields[i - 1]));
    } else if (op == 'P' && fields.size() == 2) {
        flags = DISPATCH_PROPERTYPUT;
        arguments.push_back(DecodeValue(fields[1]));
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    } else {
        return "E";
    }
    // A call without arguments passes a null array.
    params.rgvarg = arguments.empty() ? nullptr : arguments.data();
    params.cArgs = static_cast<unsigned>(arguments.size());
    CComVariant result;
    const HRESULT hr = external->Invoke(id, IID_IUnknown, LOCALE_USER_DEFAULT, flags, &params,
                                        &result, nullptr, nullptr);
    if (FAILED(hr)) return "E";
    // A method that returns nothing leaves result empty and answers "Ru".
    return Tagged('R', EncodeValue(result));
}

}  // namespace platform
