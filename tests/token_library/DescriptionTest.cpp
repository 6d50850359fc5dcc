// The token description's injected faults and malformed texts, what survives
// C_Finalize, and the journal of calls.
#include "tests/token_library/TokenLibraryTest.h"

#include <algorithm>

namespace token_library_test {
namespace {

using fixtures::Calls;
using fixtures::TokenDescription;

// Adds shorthands for the three calls these tests repeat. Each returns the call's bare CK_RV, so a
// test can expect a failure as easily as a success, and anything the call writes to its out
// parameters is dropped.
class Description : public TokenLibraryTest {
  protected:
    // The null list asks for the number of slots only, so no buffer is needed. Each use is one
    // more C_GetSlotList call towards a fault's count, so adding or removing one in a test shifts
    // which call fails.
    CK_RV SlotList() {
        CK_ULONG count = 0;
        return p11.C_GetSlotList(CK_TRUE, nullptr, &count);
    }

    // Asks for one handle at most. The session needs an active search from C_FindObjectsInit
    // first; the handle and count are never read, so a search that matches nothing serves as well.
    CK_RV FindOnce(CK_SESSION_HANDLE session) {
        CK_OBJECT_HANDLE object;
        CK_ULONG count;
        return p11.C_FindObjects(session, &object, 1, &count);
    }

    // C_Login takes a pointer to non-const bytes, hence the local copy of the PIN. A wrong PIN
    // here costs the token a user retry unless a fault answers in its place.
    CK_RV Login(CK_SESSION_HANDLE session, const std::string& pin) {
        Bytes bytes = PinBytes(pin);
        return p11.C_Login(session, CKU_USER, bytes.data(), static_cast<CK_ULONG>(bytes.size()));
    }
};

struct FaultCallsCase {
    const char* name;
    Calls calls;
    std::vector<CK_RV> results;  // of four calls in a row
};

// Call numbers start at 1: with Nth(2) the four results are OK, error, OK, OK, and with From(3)
// the error starts at the third call and stays.
TEST_F(Description, FaultsAnswerEveryNthOrFromTheNthCall) {
    const CK_RV e = CKR_DEVICE_ERROR;
    const FaultCallsCase cases[] = {
        {"every call", Calls::Every(), {e, e, e, e}},
        {"second call only", Calls::Nth(2), {CKR_OK, e, CKR_OK, CKR_OK}},
        {"from the third call", Calls::From(3), {CKR_OK, CKR_OK, e, e}},
    };
    for (const auto& c : cases) {
        TokenDescription d;
        // The case's name goes into the description as a comment line. Counters outlive C_Finalize
        // while the text is unchanged, so each case needs its own text to start counting from the
        // first call.
        d.Slot(1).Token("Card").Line("# " + std::string(c.name));
        d.Fault("C_GetSlotList", "CKR_DEVICE_ERROR", c.calls);
        ASSERT_EQ(Start(d), CKR_OK);
        std::vector<CK_RV> results;
        for (int i = 0; i < 4; ++i) results.push_back(SlotList());
        EXPECT_EQ(results, c.results) << c.name;
        // The next round initialises the library again, which the standard refuses while it is
        // still initialised.
        ASSERT_EQ(p11.C_Finalize(nullptr), CKR_OK);
    }
}

TEST_F(Description, SlotFaultsCountOnlyTheirSlotsCalls) {
    TokenDescription d;
    d.Slot(1).Token("One").Slot(3).Token("Three");
    // The result is given as a number here and by name in the next line; 0x30 is the value of
    // CKR_DEVICE_ERROR, which the third slot's second call expects.
    d.Fault("C_FindObjects", "0x30", Calls::Nth(2).OnSlot(3));
    d.Fault("C_GetSlotInfo", "CKR_DEVICE_MEMORY", Calls::Every().OnSlot(1));
    ASSERT_EQ(Start(d), CKR_OK);
    CK_SESSION_HANDLE one = OpenSession(1);
    CK_SESSION_HANDLE three = OpenSession(3);
    // A null template of zero attributes matches every object. Both searches are opened before any
    // C_FindObjects call, so the calls below can move between the slots.
    ASSERT_EQ(p11.C_FindObjectsInit(one, nullptr, 0), CKR_OK);
    ASSERT_EQ(p11.C_FindObjectsInit(three, nullptr, 0), CKR_OK);
    EXPECT_EQ(FindOnce(one), CKR_OK);
    // This is the second C_FindObjects call over both slots together, so a counter shared between
    // slots would fail here instead of on slot 3.
    EXPECT_EQ(FindOnce(one), CKR_OK) << "slot 1's second call";
    EXPECT_EQ(FindOnce(three), CKR_OK);
    EXPECT_EQ(FindOnce(three), CKR_DEVICE_ERROR) << "slot 3's second call";
    // The search opened before the fault still works: the injected error did not end it, and
    // Nth(2) is now spent.
    EXPECT_EQ(FindOnce(three), CKR_OK);

    CK_SLOT_INFO info;
    EXPECT_EQ(p11.C_GetSlotInfo(1, &info), CKR_DEVICE_MEMORY);
    EXPECT_EQ(p11.C_GetSlotInfo(3, &info), CKR_OK);
}

TEST_F(Description, AnInjectedFaultReplacesTheCall) {
    TokenDescription d;
    d.Slot(1).Token("Card").UserPin("1234", 3);
    d.Fault("C_Login", "CKR_PIN_INCORRECT", Calls::Nth(1));
    ASSERT_EQ(Start(d), CKR_OK);
    CK_SESSION_HANDLE session = OpenSession(1);
    // The PIN is the right one, so CKR_PIN_INCORRECT can come only from the fault.
    EXPECT_EQ(Login(session, "1234"), CKR_PIN_INCORRECT);
    CK_SESSION_INFO info;
    ASSERT_EQ(p11.C_GetSessionInfo(session, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION) << "the faulty call did nothing";
    CK_TOKEN_INFO token;
    ASSERT_EQ(p11.C_GetTokenInfo(1, &token), CKR_OK);
    // The token sets this flag once a wrong PIN has been entered since the last good login, so a
    // clear flag means that all three retries remain.
    EXPECT_FALSE(token.flags & CKF_USER_PIN_COUNT_LOW) << "no retry was used up";
    EXPECT_EQ(Login(session, "1234"), CKR_OK);

    std::vector<fixtures::JournalEntry> logins = fixtures::CallsOf(Journal(), "C_Login");
    ASSERT_EQ(logins.size(), 2u);
    // The journal tells an injected answer from a real one, though the return code alone could
    // not.
    EXPECT_EQ(logins[0].Field("fault"), "injected");
    EXPECT_EQ(logins[1].Field("fault"), "");
}

TEST_F(Description, AFailedInitialiseLeavesTheLibraryUninitialised) {
    TokenDescription d;
    d.Slot(1).Token("Card");
    d.Fault("C_Initialize", "CKR_DEVICE_ERROR", Calls::Nth(1));
    EXPECT_EQ(Start(d), CKR_DEVICE_ERROR);
    EXPECT_EQ(SlotList(), CKR_CRYPTOKI_NOT_INITIALIZED);
    // Initialises again with the same description, without Start. The failed attempt counted as
    // call 1, so Nth(1) no longer applies; if a failed initialise reset the counter, this call
    // would fail too.
    EXPECT_EQ(p11.C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(SlotList(), CKR_OK);
}

TEST_F(Description, CountersAndTokenStateSurviveFinalize) {
    WriteMaterial();
    TokenDescription d;
    d.Slot(1).Token("Card").UserPin("1234", 3).IdentityPin("9999", 3);
    // The key is not private, so it can be found in a session where no user is logged in. The only
    // login before the search fails, and a private key would leave FindAll's result empty and make
    // at(0) throw.
    d.Key("alice.key").Private(false).Flag("CKA_IDENTITY_KEY", true);
    d.Fault("C_GetSlotList", "CKR_DEVICE_ERROR", Calls::Nth(3));
    ASSERT_EQ(Start(d), CKR_OK);
    CK_SESSION_HANDLE session = OpenSession(1);
    EXPECT_EQ(SlotList(), CKR_OK);
    EXPECT_EQ(SlotList(), CKR_OK);
    EXPECT_EQ(Login(session, "0000"), CKR_PIN_INCORRECT);
    Template keys;
    CK_OBJECT_HANDLE key = FindAll(session, keys).at(0);
    CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(p11.T_Id_SignInit(session, &rsa, key), CKR_OK);
    // CKM_RSA_PKCS pads but does not hash, so the caller passes the whole DigestInfo: 15 bytes of
    // DER prefix and 20 of SHA-1, the 35 given to T_Id_Sign.
    Bytes data = Sha1DigestInfo(Sha1(Bytes()));
    Bytes signature(256);
    CK_ULONG length = 256;
    CK_BYTE wrong[] = {'0', '0', '0', '0'};
    EXPECT_EQ(p11.T_Id_Sign(session, data.data(), 35, signature.data(), &length, wrong, 4),
              CKR_PIN_INCORRECT);

    // One user retry and one identity retry of three are used up by now, and two of the
    // C_GetSlotList calls have been made. The description is left untouched, so all of this must
    // carry over.
    ASSERT_EQ(p11.C_Finalize(nullptr), CKR_OK);
    ASSERT_EQ(p11.C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(SlotList(), CKR_DEVICE_ERROR) << "the third call in all";
    // Finalizing closed the old session, so its handle cannot be used again.
    session = OpenSession(1);
    CK_BYTE area[6] = {};
    ASSERT_EQ(p11.T_UPId_Status(session, 0, area, 0), CKR_OK);
    EXPECT_EQ(area[0], 0x04) << "the last identity PIN was wrong";
    EXPECT_EQ(area[1], 2) << "identity retries left";
    // The wrong login before C_Finalize left two retries. These two use them up, so even the right
    // PIN is then refused as locked.
    EXPECT_EQ(Login(session, "0000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(Login(session, "0000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(Login(session, "1234"), CKR_PIN_LOCKED) << "three wrong PINs in all";

    // A changed description is a new token: counters, retries and bits start again.
    d.Line("# changed");
    ASSERT_EQ(p11.C_Finalize(nullptr), CKR_OK);
    ASSERT_EQ(Start(d), CKR_OK);
    EXPECT_EQ(SlotList(), CKR_OK);
    EXPECT_EQ(SlotList(), CKR_OK);
    // Three calls had been made under the old text. Had the count gone on, these would be calls 4
    // to 6 and Nth(3) would never fire.
    EXPECT_EQ(SlotList(), CKR_DEVICE_ERROR);
    session = OpenSession(1);
    ASSERT_EQ(p11.T_UPId_Status(session, 0, area, 0), CKR_OK);
    EXPECT_EQ(area[0], 0x00);
    EXPECT_EQ(area[1], 3);
    // The user PIN was locked under the old description; the new token accepts it with its retries
    // restored.
    EXPECT_EQ(Login(session, "1234"), CKR_OK);
}

TEST_F(Description, AChangedDescriptionGivesNewObjectHandles) {
    WriteMaterial();
    TokenDescription d;
    d.Slot(1).Token("Card").Certificate("alice.pem");
    ASSERT_EQ(Start(d), CKR_OK);
    Template everything;
    std::vector<CK_OBJECT_HANDLE> first = FindAll(OpenSession(1), everything);
    ASSERT_EQ(first.size(), 1u);

    // The first certificate stays in the description and one is added, so the check below covers
    // an object whose own line did not change: it too must get a new handle.
    d.Certificate("bob.pem");
    ASSERT_EQ(p11.C_Finalize(nullptr), CKR_OK);
    ASSERT_EQ(Start(d), CKR_OK);
    CK_SESSION_HANDLE session = OpenSession(1);
    std::vector<CK_OBJECT_HANDLE> second = FindAll(session, everything);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(std::count(second.begin(), second.end(), first[0]), 0)
        << "a handle of the old token never names an object of the new one";
    // With a null value pointer the call asks only for the length, so no buffer can be too small
    // and the old handle is what gets refused.
    CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
    EXPECT_EQ(p11.C_GetAttributeValue(session, first[0], &value, 1), CKR_OBJECT_HANDLE_INVALID);
}

// One whole description text and what the library should say about it. The message is matched as a
// substring, so a row may leave out the line number or the path.
struct MalformedCase {
    const char* what;
    std::string text;
    std::string message;  // a part of the note the library writes
};

TEST_F(Description, MalformedDescriptionsFailInitialiseWithAClearNote) {
    WriteMaterial();
    fixtures::WriteFile(folder.File("empty.pem"), std::string());
    // A well-formed private key of another type: it passes the PEM reading that stops the empty
    // file and the certificate, and so reaches the check for RSA or EC.
    fixtures::Key edwards(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    ASSERT_TRUE(edwards);
    fixtures::WriteFile(folder.File("ed25519.key"), fixtures::PrivateKeyPem(*edwards));
    const MalformedCase cases[] = {
        {"unknown keyword", "slot 1\ntoken\ncolour blue\n", "line 3: unknown keyword \"colour\""},
        {"token without slot", "token\n", "line 1: token needs a slot"},
        {"duplicate slot", "slot 1\nslot 1\n", "line 2: slot 1 is described twice"},
        {"bad slot id", "slot one\n", "line 1: slot: \"one\" is not a number"},
        {"long label", "slot 1\ntoken\nlabel " + std::string(33, 'x') + "\n", "room for 32 bytes"},
        {"token line after object", "slot 1\ntoken\ncertificate alice.pem\npin-pad yes\n",
         "line 4: pin-pad belongs to the token"},
        {"odd hex", "slot 1\ntoken\nobject\nattribute CKA_VALUE hex 123\n",
         "line 4: a hex attribute: an odd number of hex digits"},
        {"unknown attribute", "slot 1\ntoken\nobject\nattribute CKA_COLOUR bool yes\n",
         "unknown attribute type \"CKA_COLOUR\""},
        {"attribute kind", "slot 1\ntoken\nobject\nattribute CKA_ID blob 00\n",
         "the kind is bool, ulong, hex or text"},
        {"missing PEM", "slot 1\ntoken\ncertificate missing.pem\n", "line 3: cannot read"},
        {"empty PEM", "slot 1\ntoken\nkey empty.pem\n", "empty.pem\" is empty"},
        {"key for certificate", "slot 1\ntoken\ncertificate alice.key\n",
         "holds no PEM certificate"},
        {"certificate for key", "slot 1\ntoken\nkey alice.pem\n",
         "holds no unencrypted PEM private key"},
        {"key neither RSA nor EC", "slot 1\ntoken\nkey ed25519.key\n",
         "holds a private key that is neither RSA nor EC"},
        {"unknown absent mechanism", "slot 1\ntoken\nmechanisms-absent CKM_ECDSA CKM_SHA256\n",
         "line 3: mechanisms-absent: \"CKM_SHA256\" is not"},
        {"absent mechanism twice", "slot 1\ntoken\nmechanisms-absent CKM_ECDSA CKM_ECDSA\n",
         "mechanisms-absent names CKM_ECDSA twice"},
        {"no absent mechanism", "slot 1\ntoken\nmechanisms-absent\n",
         "mechanisms-absent names none"},
        {"unknown function", "fault C_Sing CKR_DEVICE_ERROR\n", "\"C_Sing\" is not a function"},
        {"slotless fault", "fault C_GetSlotList CKR_DEVICE_ERROR slot=1\n",
         "C_GetSlotList concerns no slot"},
        {"fault option", "fault C_Login CKR_PIN_LOCKED after=2\n", "unknown option \"after=2\""},
        {"length without its number", "fault C_GetAttributeValue length\n",
         "give a length as length=N"},
        {"length of a call without one", "fault C_Login length=4\n",
         "C_Login cannot answer length"},
        {"unknown digest", "slot 1\ntoken\ndigests sha1 md5\n", "line 3: unknown digest \"md5\""},
        {"status byte", "slot 1\ntoken\nidentity-status 300\n", "identity-status is one byte"},
        {"presence file after the token", "slot 1\ntoken\npresent-when card\n",
         "line 3: present-when belongs to a slot"},
        {"presence file without a token", "slot 1\npresent-when card\nslot 2\n",
         "slot 1: present-when needs the slot's token line"},
        {"reader file missing", "slot 1\nreader-present-when\n",
         "line 2: reader-present-when: the file's path is missing"},
        {"slot events", "slot-events maybe\n", "line 1: slot-events: yes or no"},
    };
    for (const auto& c : cases) {
        // The raw text is written directly, as these descriptions are meant to be broken. No
        // C_Finalize is needed between rounds, because a failed initialise leaves the library
        // uninitialised.
        fixtures::WriteFile(descriptionPath, c.text);
        EXPECT_EQ(p11.C_Initialize(nullptr), CKR_GENERAL_ERROR) << c.what;
        std::vector<fixtures::JournalEntry> journal = Journal();
        // Guards the index below: with fewer than two entries the unsigned subtraction would wrap
        // round.
        ASSERT_GE(journal.size(), 2u);
        // The C_Initialize call is journalled last, after the note that explains its failure, so
        // the note is the last entry but one.
        const fixtures::JournalEntry& note = journal[journal.size() - 2];
        EXPECT_TRUE(note.IsNote()) << c.what;
        EXPECT_NE(note.text.find(descriptionPath), std::string::npos) << note.text;
        EXPECT_NE(note.text.find(c.message), std::string::npos) << c.what << ": " << note.text;
        EXPECT_EQ(SlotList(), CKR_CRYPTOKI_NOT_INITIALIZED);
    }

    // With the variable unset there is no description path at all. The failure must still leave a
    // note, this time naming the variable, followed by the entry of the call.
    fixtures::EnvironmentVariable unset("PENMARK_TEST_TOKEN", std::nullopt);
    EXPECT_EQ(p11.C_Initialize(nullptr), CKR_GENERAL_ERROR);
    EXPECT_NE(Journal().back().text.find("C_Initialize"), std::string::npos);
    EXPECT_NE(Journal()[Journal().size() - 2].text.find("PENMARK_TEST_TOKEN names no"),
              std::string::npos);
}

TEST_F(Description, AMalformedDescriptionCanBeMendedAndInitialisedAgain) {
    // The non-ASCII bytes follow "label" with no space, so the line does not hold the bare
    // keyword.
    fixtures::WriteFile(descriptionPath, "slot 1\ntoken\nlabel\xE2\x80\x94\n");
    ASSERT_EQ(p11.C_Initialize(nullptr), CKR_GENERAL_ERROR);
    TokenDescription d;
    d.Slot(1).Token("Mended");
    // Start works without a C_Finalize in between, since the failed C_Initialize left nothing to
    // undo.
    ASSERT_EQ(Start(d), CKR_OK);
    CK_TOKEN_INFO info;
    ASSERT_EQ(p11.C_GetTokenInfo(1, &info), CKR_OK);
    // The label field is padded with blanks and has no terminating zero, so only the six
    // characters of "Mended" are compared.
    EXPECT_EQ(Field(info.label, 6), "Mended");
}

// The journal a session of the signing path leaves, line by line.
TEST_F(Description, JournalLinesCarryTheKeyArgumentsButNoPin) {
    WriteMaterial();
    TokenDescription d;
    // The two PINs are distinctive and differ from each other, so finding either in the journal
    // later means a leak and not a chance match with a length or a flag.
    d.Slot(1).Token("Card").UserPin("735921").IdentityPin("468024");
    d.Certificate("alice.pem").Key("alice.key").Flag("CKA_IDENTITY_KEY", true);
    ASSERT_EQ(Start(d), CKR_OK);

    CK_ULONG property = 0;
    // Passes four bytes as the size whatever the width of CK_ULONG, which is why the journal shows
    // the value as eight hex digits.
    ASSERT_EQ(p11.RVC_SetProperty("ApiMode", &property, 4, 0, nullptr), CKR_OK);
    CK_SLOT_ID slots[20];
    CK_ULONG count = 20;
    ASSERT_EQ(p11.C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
    CK_SESSION_HANDLE session = OpenSession(1);
    ASSERT_EQ(Login(session, "735921"), CKR_OK);
    Template certificates;
    certificates.Ulong(CKA_CLASS, CKO_CERTIFICATE);
    // FindAll fetches one handle at a time until a call returns none. For the single certificate
    // that makes four journal lines: the init, a find with count=1, a find with count=0 and the
    // final.
    CK_OBJECT_HANDLE certificate = FindAll(session, certificates).at(0);
    // Only the length is asked for: the journal shows null for the buffer, and the length the
    // library fills in here is used to build the expected line.
    CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
    ASSERT_EQ(p11.C_GetAttributeValue(session, certificate, &value, 1), CKR_OK);
    CK_MECHANISM rsa{CKM_RSA_PKCS, nullptr, 0};
    Template identity;
    identity.Bool(CKA_IDENTITY_KEY, true);
    CK_OBJECT_HANDLE key = FindAll(session, identity).at(0);
    ASSERT_EQ(p11.T_Id_SignInit(session, &rsa, key), CKR_OK);
    Bytes data = Sha1DigestInfo(Sha1(PinBytes("x")));
    Bytes signature(256);
    CK_ULONG length = 256;
    Bytes pin = PinBytes("468024");
    ASSERT_EQ(p11.T_Id_Sign(session, data.data(), 35, signature.data(), &length, pin.data(), 6),
              CKR_OK);
    CK_BYTE area[6] = {};
    ASSERT_EQ(p11.T_UPId_Status(session, 0, area, 0), CKR_OK);

    // Read while the library is still in use: every line is on disk at once.
    std::vector<fixtures::JournalEntry> journal = Journal();
    // Session and object handles are known only at run time, so they are worked into the expected
    // lines.
    std::string s = std::to_string(session);
    // Numbers appear as the standard defines them: flags=0x6 is CKF_RW_SESSION (2) with
    // CKF_SERIAL_SESSION (4), user=1 is CKU_USER, template type 0x0 is CKA_CLASS with the value 1
    // for certificates, attribute 0x11 is CKA_VALUE and mechanism 0x1 is CKM_RSA_PKCS.
    std::string expected[] = {
        "C_Initialize args=null rv=0x00000000",
        "RVC_SetProperty name=ApiMode value=00000000 size=4 reserved1=0 reserved2=null "
        "rv=0x00000000",
        "C_GetSlotList token_present=1 list=20 count=1 rv=0x00000000",
        "C_OpenSession slot=1 flags=0x6 session=" + s + " rv=0x00000000",
        "C_Login slot=1 session=" + s + " user=1 pin=given pin_len=6 rv=0x00000000",
        "C_FindObjectsInit slot=1 session=" + s + " template=0x0:" + fixtures::Hex(UlongBytes(1)) +
            " matches=1 rv=0x00000000",
        "C_FindObjects slot=1 session=" + s +
            " max=1 count=1 objects=" + std::to_string(certificate) + " rv=0x00000000",
        "C_FindObjects slot=1 session=" + s + " max=1 count=0 objects= rv=0x00000000",
        "C_FindObjectsFinal slot=1 session=" + s + " rv=0x00000000",
        "C_GetAttributeValue slot=1 session=" + s + " object=" + std::to_string(certificate) +
            " attributes=0x11:null:" + std::to_string(value.ulValueLen) + " rv=0x00000000",
        "T_Id_SignInit slot=1 session=" + s + " mechanism=0x1 key=" + std::to_string(key) +
            " rv=0x00000000",
        "T_Id_Sign slot=1 session=" + s +
            " data_len=35 signature=256 pin=given pin_len=6 signature_len=256 rv=0x00000000",
        "T_UPId_Status slot=1 session=" + s + " reserved=0 flags=0 status=0x0 rv=0x00000000",
    };
    std::vector<std::string> lines;
    for (const auto& entry : journal) lines.push_back(entry.text);
    // Each expected line must match a whole entry, but order is not checked and further entries
    // may be present, such as those of the search for the key.
    for (const auto& line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // Goes through every line written, not just the expected ones. Byte values such as template
    // contents are journalled in hex, so the user PIN is looked for in that form as well.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("735921"), std::string::npos) << line;
        EXPECT_EQ(line.find("468024"), std::string::npos) << line;
        EXPECT_EQ(line.find(fixtures::Hex(PinBytes("735921"))), std::string::npos) << line;
    }

    // No journal named: nothing is written.
    fixtures::EnvironmentVariable noJournal("PENMARK_TEST_TOKEN_JOURNAL", std::nullopt);
    // Counted after the variable is unset but with the library still initialised, so the next call
    // must notice the change without a new C_Initialize. A journalled call would raise the count
    // by one.
    size_t before = Journal().size();
    EXPECT_EQ(SlotList(), CKR_OK);
    EXPECT_EQ(Journal().size(), before);
}

}  // namespace
}  // namespace token_library_test
