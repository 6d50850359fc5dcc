/*
 * Turns the text of a token description into a Description, one line at a time, and throws
 * DescriptionError at the first line it cannot accept. Parse trims each line, splits off its
 * keyword and hands both to Line, which sets a top-level value, opens a block or fills in the open
 * one. Three pointers hold the current slot, token and object, so a line's meaning depends on the
 * lines above it: slot, its properties, token, its properties, then objects with theirs. Opening a
 * block clears the pointers to the blocks nested below it. Paths are resolved here, but the files
 * they name are not opened.
 */
#include "testing/token/Description.h"

#include "testing/token/Environment.h"
#include "testing/token/Mechanisms.h"
#include "testing/token/Names.h"

#include <cctype>
#include <limits>
#include <sstream>

namespace testtoken {
namespace {

// The casts to unsigned char matter because std::isspace is undefined for a negative char, as
// bytes above 0x7F can be. Text that is all white space comes back empty: begin runs up to end and
// the second loop stops at once.
std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Splits off the first word: "label My card" gives "label" and "My card".
std::pair<std::string, std::string> FirstWord(const std::string& text) {
    // Expects text without leading space, since a leading space would give an empty first word. A
    // lone word such as "object" gives that word and an empty rest, which the keyword handlers
    // take as a missing or omitted value.
    size_t end = 0;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    return {text.substr(0, end), Trim(text.substr(end))};
}

// Runs of white space count as one separator, and blank text gives an empty list, which callers
// check for themselves.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Gives -1 for a character that is no hex digit, so callers must test the sign before using the
// value. For example 'b' gives 1 + 10 = 11.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Holds the state of one parse and is good for one only, because Parse moves the result out at its
// end. The block pointers refer into vectors inside description_, so whatever grows one of those
// vectors must set the pointers into it afresh.
class Parser {
  public:
    explicit Parser(std::string folder) : folder_(std::move(folder)) {}

    Description Parse(const std::string& text) {
        std::istringstream in(text);
        for (std::string raw; std::getline(in, raw);) {
            // Counted before blank lines and comments are skipped, so messages give the line's
            // true number in the text, starting at 1.
            ++line_;
            std::string content = Trim(raw);
            // A # starts a comment only as the first character after trimming. In "label Card #2"
            // it is part of the label.
            if (content.empty() || content[0] == '#') continue;
            auto [keyword, rest] = FirstWord(content);
            Line(keyword, rest);
        }
        // This can be checked only once the whole text is read, because present-when has to come
        // before its slot's token line. The message names the slot, as line_ now stands at the
        // last line.
        for (const auto& slot : description_.slots)
            if (!slot.tokenFile.empty() && !slot.token)
                throw DescriptionError("slot " + std::to_string(slot.id) +
                                       ": present-when needs the slot's token line after it");
        // A member is not moved implicitly on return, so without std::move the whole description
        // would be copied.
        return std::move(description_);
    }

  private:
    std::string folder_;
    int line_ = 0;
    Description description_;
    // Null until the first slot line. A slot's token lives inside its SlotEntry and objects in
    // that token's vector, so adding a slot may move all of them; OpenSlot therefore replaces
    // slot_ and clears the other two.
    SlotEntry* slot_ = nullptr;
    TokenEntry* token_ = nullptr;
    ObjectEntry* object_ = nullptr;

    // Being noreturn lets callers use a pointer or value right after the check that guards it, and
    // lets YesNo end without a return.
    [[noreturn]] void Fail(const std::string& message) const {
        throw DescriptionError("line " + std::to_string(line_) + ": " + message);
    }

    // The keywords that open a block, and label and fault, return at once; the rest go through the
    // chain below. A known keyword in the wrong place throws from its block accessor, so "unknown
    // keyword" is kept for words that neither property method recognises.
    void Line(const std::string& keyword, const std::string& rest) {
        if (keyword == "slot") return OpenSlot(rest);
        if (keyword == "token") return OpenToken(rest);
        if (keyword == "certificate") return OpenObject(ObjectSource::Certificate, rest);
        if (keyword == "key") return OpenObject(ObjectSource::Key, rest);
        if (keyword == "object") return OpenRawObject(rest);
        if (keyword == "fault") return Fault(rest);
        if (keyword == "label") return Label(rest);
        // slot-events and slot-list-time belong to the whole description, so they are accepted
        // anywhere, even inside an object's block, and leave the open block as it is.
        if (keyword == "slot-events") {
            description_.slotEvents = YesNo(rest, keyword);
        } else if (keyword == "slot-list-time") {
            description_.slotListMilliseconds = Number(rest, keyword);
        } else if (keyword == "id") {
            // The right side of an assignment is evaluated first, so a bad value is reported
            // before a misplaced line. An id with nothing after it stores an empty value, which
            // differs from leaving the id unset.
            ObjectInBlock(keyword).id = HexBytes(rest, keyword);
        } else if (keyword == "private") {
            ObjectInBlock(keyword).isPrivate = YesNo(rest, keyword);
        } else if (keyword == "attribute") {
            Attribute(rest);
        } else if (keyword == "omit") {
            ObjectInBlock(keyword).omitted.push_back(AttributeType(rest));
        } else if (!SlotProperty(keyword, rest) && !TokenProperty(keyword, rest)) {
            Fail("unknown keyword \"" + keyword + "\"");
        }
    }

    // Returns false only for a keyword that is not a slot's, which lets Line try TokenProperty
    // next. A bad value or place throws instead.
    bool SlotProperty(const std::string& keyword, const std::string& rest) {
        if (keyword == "description") {
            SlotInBlock(keyword).description = Text(rest, keyword, 64);
        } else if (keyword == "present-when") {
            SlotInBlock(keyword).tokenFile = PresenceFile(rest, keyword);
        } else if (keyword == "reader-present-when") {
            SlotInBlock(keyword).readerFile = PresenceFile(rest, keyword);
        } else {
            return false;
        }
        return true;
    }

    bool TokenProperty(const std::string& keyword, const std::string& rest) {
        if (keyword == "serial") {
            TokenInBlock(keyword).serial = Text(rest, keyword, 16);
        } else if (keyword == "pin-pad") {
            TokenInBlock(keyword).pinPad = YesNo(rest, keyword);
        } else if (keyword == "pin-pad-time") {
            TokenInBlock(keyword).padMilliseconds = Number(rest, keyword);
        } else if (keyword == "login-required") {
            TokenInBlock(keyword).loginRequired = YesNo(rest, keyword);
        } else if (keyword == "pin-count-flags") {
            TokenInBlock(keyword).pinCountFlags = YesNo(rest, keyword);
        } else if (keyword == "initialized") {
            TokenInBlock(keyword).initialized = YesNo(rest, keyword);
        } else if (keyword == "forget-handles") {
            TokenInBlock(keyword).forgetsHandles = YesNo(rest, keyword);
        } else if (keyword == "digests") {
            // Replaces the list, including the SHA-1 default of TokenEntry, so SHA-1 must be named
            // again if it is still wanted.
            TokenInBlock(keyword).digests = Digests(rest);
        } else if (keyword == "mechanisms-absent") {
            TokenInBlock(keyword).absentSignatures = AbsentSignatures(rest);
        } else if (keyword == "user-pin") {
            TokenInBlock(keyword).userPin = Pin(rest, keyword);
        } else if (keyword == "user-pin-retries") {
            TokenInBlock(keyword).userPinRetries = Number(rest, keyword);
        } else if (keyword == "identity-pin") {
            TokenInBlock(keyword).identityPin = Pin(rest, keyword);
        } else if (keyword == "identity-pin-retries") {
            TokenInBlock(keyword).identityPinRetries = Number(rest, keyword);
        } else if (keyword == "identity-status") {
            // Checked at full width before the cast, which would otherwise turn 0x100 into 0
            // without a word. 0xFF is the largest value accepted.
            CK_ULONG status = Number(rest, keyword);
            if (status > 0xFF) Fail("identity-status is one byte, not " + rest);
            TokenInBlock(keyword).identityStatus = static_cast<CK_BYTE>(status);
        } else {
            return false;
        }
        return true;
    }

    // Digests of the library's table by name, one or more, each once; or
    // "all", every one it knows.
    std::vector<CK_MECHANISM_TYPE> Digests(const std::string& rest) const {
        std::vector<CK_MECHANISM_TYPE> digests;
        // Only "all" standing alone has this meaning; beside other words it is looked up as a
        // digest name like them.
        if (rest == "all") {
            for (const DigestMechanism& row : kDigestMechanisms) digests.push_back(row.mechanism);
            return digests;
        }
        for (const std::string& word : Words(rest)) {
            const DigestMechanism* found = DigestMechanismNamed(word);
            if (found == nullptr) Fail("unknown digest \"" + word + "\"");
            // Duplicates are found by mechanism value, not by spelling, so two names for one
            // mechanism would also count as a repeat.
            for (CK_MECHANISM_TYPE digest : digests)
                if (digest == found->mechanism) Fail("digest \"" + word + "\" named twice");
            digests.push_back(found->mechanism);
        }
        if (digests.empty()) Fail("digests names none");
        return digests;
    }

    // Signature mechanisms of the library's table by name, one or more, each once.
    std::vector<CK_MECHANISM_TYPE> AbsentSignatures(const std::string& rest) const {
        std::vector<CK_MECHANISM_TYPE> absent;
        for (const std::string& word : Words(rest)) {
            const SignatureMechanism* found = SignatureMechanismNamed(word);
            if (found == nullptr)
                Fail("mechanisms-absent: \"" + word + "\" is not one of " + SignatureNames());
            for (CK_MECHANISM_TYPE mechanism : absent)
                if (mechanism == found->mechanism)
                    Fail("mechanisms-absent names " + word + " twice");
            absent.push_back(found->mechanism);
        }
        if (absent.empty()) Fail("mechanisms-absent names none");
        return absent;
    }

    // Lists the names from the same table the lookup uses, separated by commas, so the error
    // message follows the table when it changes.
    static std::string SignatureNames() {
        std::string names;
        for (const SignatureMechanism& row : kSignatureMechanisms)
            names += (names.empty() ? "" : ", ") + std::string(row.name);
        return names;
    }

    void OpenSlot(const std::string& rest) {
        CK_SLOT_ID id = Number(rest, "slot");
        // Ids are compared as numbers, so "slot 1" and "slot 0x1" clash. The check comes before
        // the new entry is added, which would otherwise match itself.
        for (const auto& slot : description_.slots)
            if (slot.id == id) Fail("slot " + rest + " is described twice");
        description_.slots.push_back(SlotEntry{});
        slot_ = &description_.slots.back();
        slot_->id = id;
        slot_->description = "Test reader " + std::to_string(id);
        // Without these resets, a property of the new slot would be refused, and a label or object
        // line would go to the previous slot's token.
        token_ = nullptr;
        object_ = nullptr;
    }

    void OpenToken(const std::string& rest) {
        if (slot_ == nullptr) Fail("token needs a slot line above it");
        if (!rest.empty())
            Fail("token takes nothing after it; give its label on a line of its own");
        if (slot_->token) Fail("slot " + std::to_string(slot_->id) + " already has a token");
        // The token is built inside the slot's optional, so token_ stays valid until another slot
        // is added. The default label uses the slot's id, as in "Test token 1", until a label line
        // replaces it.
        slot_->token.emplace();
        token_ = &*slot_->token;
        token_->label = "Test token " + std::to_string(slot_->id);
        object_ = nullptr;
    }

    void OpenObject(ObjectSource source, const std::string& rest) {
        if (token_ == nullptr) Fail("an object needs a token line above it");
        if (rest.empty()) Fail("the PEM file's path is missing");
        // Adding may move the token's earlier objects, so object_ is taken again from the vector
        // right after. From here on, label and the object keywords apply to this entry.
        token_->objects.push_back(ObjectEntry{});
        object_ = &token_->objects.back();
        object_->source = source;
        object_->path = ResolvePath(folder_, rest);
        object_->line = line_;
    }

    void OpenRawObject(const std::string& rest) {
        if (token_ == nullptr) Fail("an object needs a token line above it");
        // A bare "object" line keeps None, so the entry starts without a class. Its source needs
        // no setting, because Raw is the default of ObjectEntry.
        RawClass rawClass = RawClass::None;
        if (rest == "certificate") {
            rawClass = RawClass::Certificate;
        } else if (rest == "private-key") {
            rawClass = RawClass::PrivateKey;
        } else if (rest == "data") {
            rawClass = RawClass::Data;
        } else if (!rest.empty()) {
            Fail("object is followed by certificate, private-key, data or nothing, not \"" + rest +
                 "\"");
        }
        token_->objects.push_back(ObjectEntry{});
        object_ = &token_->objects.back();
        object_->rawClass = rawClass;
        object_->line = line_;
    }

    // Goes to the innermost open block: the object if there is one, otherwise the token. Only a
    // token's label is limited, to 32 bytes; a token's own label must therefore come before its
    // first object.
    void Label(const std::string& rest) {
        if (object_ != nullptr) {
            object_->label = rest;
        } else if (token_ != nullptr) {
            token_->label = Text(rest, "a token label", 32);
        } else {
            Fail("label needs a token or an object above it");
        }
    }

    void Attribute(const std::string& rest) {
        ObjectEntry& object = ObjectInBlock("attribute");
        // Split twice: "CKA_LABEL text My card" gives the type CKA_LABEL, the kind text and the
        // value "My card". Spaces inside the value survive, those at its ends do not.
        auto [typeName, afterType] = FirstWord(rest);
        auto [kind, value] = FirstWord(afterType);
        AttributeEntry attribute;
        attribute.type = AttributeType(typeName);
        if (kind == "bool") {
            attribute.value = {
                static_cast<CK_BYTE>(YesNo(value, "a bool attribute") ? CK_TRUE : CK_FALSE)};
        } else if (kind == "ulong") {
            CK_ULONG number = Number(value, "a ulong attribute");
            // Stores the number as it lies in memory, in the machine's own byte order and the
            // platform's CK_ULONG size, which is how PKCS#11 passes such attributes.
            const CK_BYTE* bytes = reinterpret_cast<const CK_BYTE*>(&number);
            attribute.value.assign(bytes, bytes + sizeof number);
        } else if (kind == "hex") {
            attribute.value = HexBytes(value, "a hex attribute");
        } else if (kind == "text") {
            attribute.value.assign(value.begin(), value.end());
        } else {
            Fail("attribute " + typeName + ": the kind is bool, ulong, hex or text, not \"" + kind +
                 "\"");
        }
        object.attributes.push_back(std::move(attribute));
    }

    // Takes the function, its answer and then options in any order. "fault C_Login CKR_PIN_LOCKED
    // from=3" stores that result with calls set to From and n to 3, while without call= or from=
    // every call is answered.
    void Fault(const std::string& rest) {
        std::vector<std::string> words = Words(rest);
        if (words.size() < 2)
            Fail("fault needs a function and a result: fault C_Login CKR_PIN_LOCKED");
        FaultEntry fault;
        fault.function = words[0];
        if (!IsExportedFunction(fault.function))
            Fail("fault: \"" + fault.function + "\" is not a function of the library");
        // length=N names the length it answers.
        const std::string::size_type equals = words[1].find('=');
        // With no equals sign, find gives npos and substr takes the whole word. The word is tried
        // as a special answer, then as a result name, and last as a plain number.
        const std::string answerName = words[1].substr(0, equals);
        if (auto answer = FaultAnswerByName(answerName)) {
            if (!FaultAnswerFits(*answer, fault.function))
                Fail("fault: " + fault.function + " cannot answer " + answerName);
            // The two sides must agree: the answer that takes a length needs "=N", and any other
            // special answer must not have one.
            if ((*answer == FaultAnswer::LengthGiven) != (equals != std::string::npos))
                Fail("fault: give a length as length=N, and only there");
            if (*answer == FaultAnswer::LengthGiven)
                fault.length = Number(words[1].substr(equals + 1), "a fault's length");
            fault.answer = *answer;
        } else if (auto named = ResultByName(words[1])) {
            fault.result = *named;
        } else {
            fault.result = Number(words[1], "a fault's result");
        }
        for (size_t i = 2; i < words.size(); ++i) {
            auto equals = words[i].find('=');
            std::string option = words[i].substr(0, equals);
            // An option without an equals sign gets an empty value, which Number then refuses as
            // missing.
            std::string value = equals == std::string::npos ? "" : words[i].substr(equals + 1);
            if (option == "call" || option == "from") {
                // calls still being Every shows that neither option has been given yet, so call=
                // and from= exclude each other as well as a repeat of themselves.
                if (fault.calls != FaultCalls::Every) Fail("fault: give call= or from= once");
                fault.calls = option == "call" ? FaultCalls::Only : FaultCalls::From;
                fault.n = Number(value, option);
                if (fault.n == 0) Fail("fault: calls are counted from 1");
            } else if (option == "slot") {
                if (HasNoSlot(fault.function))
                    Fail("fault: " + fault.function + " concerns no slot");
                fault.slot = Number(value, "slot");
            } else {
                Fail("fault: unknown option \"" + words[i] + "\" (call=N, from=N or slot=ID)");
            }
        }
        description_.faults.push_back(fault);
    }

    SlotEntry& SlotInBlock(const std::string& keyword) {
        // An open token closes the slot's own part, so slot properties are accepted only between
        // the slot line and its token line.
        if (slot_ == nullptr || token_ != nullptr)
            Fail(keyword + " belongs to a slot: give it after \"slot\" and before \"token\"");
        return *slot_;
    }

    // The file need not exist when the description is parsed; only an empty path is refused.
    std::string PresenceFile(const std::string& rest, const std::string& keyword) const {
        if (rest.empty()) Fail(keyword + ": the file's path is missing");
        return ResolvePath(folder_, rest);
    }

    TokenEntry& TokenInBlock(const std::string& keyword) {
        if (token_ == nullptr) Fail(keyword + " needs a token line above it");
        // Once an object is open, token properties are refused until another token is opened under
        // a new slot.
        if (object_ != nullptr)
            Fail(keyword + " belongs to the token: give it before the token's first object");
        return *token_;
    }

    ObjectEntry& ObjectInBlock(const std::string& keyword) {
        if (object_ == nullptr)
            Fail(keyword + " needs an object (certificate, key or object) above it");
        return *object_;
    }

    // Reads decimal, or hex after 0x: "0x1F" gives 1, then 1 * 16 + 15 = 31. Signs, spaces and
    // units are refused, so "12 ms" fails. A leading zero does not mean octal: "010" is ten.
    CK_ULONG Number(const std::string& text, const std::string& what) const {
        // Needs at least one digit after the prefix. A bare "0x" is read as decimal and refused at
        // the x.
        bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        std::string digits = hex ? text.substr(2) : text;
        if (digits.empty()) Fail(what + ": a number is missing");
        unsigned long long value = 0;
        for (char c : digits) {
            int digit =
                hex ? HexDigit(c) : (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : -1);
            if (digit < 0) Fail(what + ": \"" + text + "\" is not a number");
            value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
            if (value > std::numeric_limits<CK_ULONG>::max())
                Fail(what + ": " + text + " is too big");
        }
        return static_cast<CK_ULONG>(value);
    }

    bool YesNo(const std::string& text, const std::string& what) const {
        if (text == "yes" || text == "true") return true;
        if (text == "no" || text == "false") return false;
        Fail(what + ": yes or no, not \"" + text + "\"");
    }

    // Spaces and colons are dropped before the digits are paired, so "01:a2 ff" gives the bytes
    // 01, A2 and FF. Empty text gives no bytes and is not an error.
    std::vector<CK_BYTE> HexBytes(const std::string& text, const std::string& what) const {
        std::string digits;
        for (char c : text) {
            if (std::isspace(static_cast<unsigned char>(c)) || c == ':') continue;
            if (HexDigit(c) < 0) Fail(what + ": \"" + text + "\" is not hex");
            digits += c;
        }
        if (digits.size() % 2 != 0) Fail(what + ": an odd number of hex digits");
        std::vector<CK_BYTE> bytes;
        for (size_t i = 0; i < digits.size(); i += 2)
            bytes.push_back(
                static_cast<CK_BYTE>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
        return bytes;
    }

    // The limit counts bytes, not characters, so a letter that takes two bytes in UTF-8 uses two
    // of them. Longer text is refused, not cut.
    std::string Text(const std::string& text, const std::string& what, size_t limit) const {
        if (text.size() > limit)
            Fail(what + " has room for " + std::to_string(limit) + " bytes: \"" + text + "\"");
        return text;
    }

    // An empty PIN is refused because a token without a PIN is described by leaving the line out,
    // which keeps the optional unset.
    std::string Pin(const std::string& text, const std::string& what) const {
        if (text.empty()) Fail(what + ": the PIN is missing");
        return text;
    }

    CK_ATTRIBUTE_TYPE AttributeType(const std::string& text) const {
        if (text.empty()) Fail("an attribute type is missing");
        // Names are tried first. The digit check after it gives a misspelt name a message that
        // says what is accepted, where Number would only say it is not a number.
        if (auto named = AttributeTypeByName(text)) return *named;
        if (!std::isdigit(static_cast<unsigned char>(text[0])))
            Fail("unknown attribute type \"" + text + "\" (use a CKA_ name or a number)");
        return Number(text, "an attribute type");
    }
};

}  // namespace

// Makes a new Parser for each call, so no open block or line count carries over from one
// description to the next.
Description ParseDescription(const std::string& text, const std::string& folder) {
    return Parser(folder).Parse(text);
}

}  // namespace testtoken
