// Every text the plug-in shows a person, in one place. The windows' own
// captions and control texts are in their templates (resources/Penmark.rc).
// These are the product's wording, typos included: hosts and their users know
// them as they are.
#pragma once

namespace texts {

// The signing window's controls.
constexpr const char* kInitializing = "Initializing...";
constexpr const char* kProgressLabel = "Progress";
constexpr const char* kIdentityPin = "Identity PIN";
constexpr const char* kUtilityPin = "Utility PIN";
constexpr const char* kTokenPin = "Token PIN";
constexpr const char* kOnSecureReader = " Entry on Secure Reader";  // after a PIN label
constexpr const char* kSaveAsTitle = "Save Data As";
// The PIN group's label while the token works after Sign.
constexpr const char* kEnterPinOnPad = "Enter the PIN on the reader's pad";
constexpr const char* kSigningOnToken = "Signing on the token...";
// In the list's place while no token holds a certificate to sign with.
constexpr const char* kInsertCard = "Insert your card in the reader: it will be listed here.";
constexpr const char* kCancel = "Cancel";
constexpr const char* kClose = "Close";

// The second interface's window. While it searches: in the list's place, and
// the PIN group's label (after Sign: it signs once it has found the card).
constexpr const char* kSearchingCertificates = "Looking for the certificates on your card...";
constexpr const char* kPinWhileSearching = "PIN";
constexpr const char* kPinSignsOnceFound = "PIN: signing as soon as your certificate is found";
// Above the text: who asks for the signature, as the host names it, or that it
// does not.
constexpr const wchar_t* kRequesterNotNamed =
    L"(the program asking for this signature did not give its name)";
// The chosen certificate's validity: its last day, then what it means now.
constexpr const wchar_t* kFactValidUntil = L"%ls";
constexpr const wchar_t* kFactExpired = L"%ls: expired, it cannot be used to sign";
constexpr const wchar_t* kFactNotYetValid = L"%ls: not valid before %ls, it cannot be used yet";
constexpr const wchar_t* kFactDatesUnknown = L"unknown: its dates cannot be read";
// When the first search ends the session: in the list's place, and why, in
// the certificate's place (printf formats: the result code).
constexpr const char* kCannotStartField = "Nothing can be signed on this computer now.";
constexpr const char* kNoTokenLibrary =
    "The card software of this computer (its token library, Ravelin.dll) is missing or "
    "does not start, so no card can be used. Ask whoever looks after this computer to "
    "install it, then try again. (Result %d.)";
constexpr const char* kReadersNotListed =
    "The card readers of this computer cannot be listed, so no card can be used. Check that "
    "your reader is plugged in, then try again. (Result %d.)";
constexpr const char* kReaderFault =
    "A card reader reports a fault. Take your card out, plug the reader in again, then try "
    "again. (Result %d.)";
constexpr const char* kCardNotOpened =
    "Your card cannot be opened. Take it out, put it back in, then try again. (Result %d.)";
constexpr const char* kSearchFailed =
    "The certificates on your card cannot be searched for. Try again; if this happens again, "
    "tell whoever looks after this computer. (Result %d.)";
// Above the text, when some character or byte of it is shown as a mark.
constexpr const wchar_t* kMarksNotice =
    L"This text holds characters that cannot be seen or that change how it reads, or bytes "
    L"that are no character. Each is shown as a mark such as \u27E6U+202E\u27E7 or "
    L"\u27E60xFF\u27E7, a NUL byte as \u2400; they are part of what you sign.";

// The certificate list's entries.
constexpr const char* kUnknownCertificate = "Unknown Certificate";
constexpr const char* kUnknownDate = "Unknown";
constexpr const char* kUnknownToken = "Unknown Token";
// The second interface's entries: the state before its date.
constexpr const char* kLineValidUntil = "valid until";
constexpr const char* kLineExpired = "EXPIRED on";
constexpr const char* kLineNotYetValid = "NOT YET VALID, from";
constexpr const char* kLineDatesUnknown = "dates unknown";

// Message boxes: text and caption.
constexpr const char* kEnterPin = "You must enter the Identity pin";
constexpr const char* kEnterPinCaption = "Error";
constexpr const char* kSelectCard = "You must select an Trelion Card to sign with";
constexpr const char* kSelectCardCaption = "Trelion Error";
constexpr const char* kPinNotValid = "The PIN entered was not valid.";
constexpr const char* kPinBlocked = "The PIN is blocked.";
constexpr const char* kLoginFailureCaption = "Login Failure";
// Save As failures: the first paragraph of the box (the file's name, the
// system's reason and, after a write, what became of the part written follow;
// after kSaveNotAFile, the file's name alone).
constexpr const char* kSaveNotAFile =
    "The data can only be saved to a file on a disk, and this is not one.";
constexpr const char* kCannotSave = "Unable to open the file to save the data.";
constexpr const char* kCannotWriteSave = "Unable to write the data to the file.";
constexpr const char* kSavePartRemoved = "The part written has been removed.";
constexpr const char* kSavePartLeft = "The part written could not be removed.";
constexpr const char* kCannotSaveCaption = "Trelion Plugin";
// printf format: the system's error code, where it has no text for it.
constexpr const char* kSystemErrorCode = "System error %lu.";
constexpr const char* kTextNotShown =
    "The text to be signed cannot be shown in this window, so it cannot be signed.\n"
    "You can save it to a file or cancel.";
constexpr const char* kTextNotShownCaption = "Trelion Plugin";
constexpr const char* kLastPinTry =
    "Only one PIN attempt is left for this card. If this PIN is wrong too, the PIN is "
    "blocked and the card must go back to its issuer.\n\nDo you want to go on?";
constexpr const char* kLastPinTryCaption = "Last PIN Attempt";
constexpr const char* kWorkerNotStarted = "Fatal Internal Error 1\nPlease Contanct Tolvex Support";
constexpr const char* kWorkerNotStartedCaption = "Trelion Plugin Error";
// printf format: the slot number, the result code.
constexpr const char* kUnreadableCertificate =
    "Unable to read Trelion Certificate from slot %lu\nThe error code is %d";
constexpr const char* kUnreadableCertificateCaption = "Trelion Signing Interface";
// Sign with a certificate out of its dates (printf formats: the date).
constexpr const wchar_t* kCertificateExpired =
    L"This certificate expired on %ls, so it cannot be used to sign: whoever receives the "
    L"signature would reject it.\n\nChoose another certificate, or ask its issuer for a new "
    L"one.";
constexpr const wchar_t* kCertificateNotYetValid =
    L"This certificate is valid only from %ls, so it cannot be used to sign yet: whoever "
    L"receives the signature would reject it.\n\nChoose another certificate, or sign once it "
    L"is valid.";
constexpr const wchar_t* kCertificateDatesUnknown =
    L"The dates of this certificate cannot be read, so it cannot be used to sign.\n\nChoose "
    L"another certificate.";
constexpr const wchar_t* kCertificateRefusedCaption = L"Certificate Not Valid";
// printf format: the system's error code in upper-case hexadecimal.
constexpr const char* kWindowNotCreated =
    "Unable to load signing dialog.  The signing operation can not continue.  Error code = %lX";
constexpr const char* kWindowNotCreatedCaption = "Trelion Error";
constexpr const char* kUnhandledIdentity = "Unhandled exception in GetIdentityTextSignature.";
constexpr const char* kUnhandledUtility = "Unhandled exception in GetUtilityTextSignature.";
constexpr const char* kUnhandledSignText = "Unhandled exception in PenmarkSignText.";
constexpr const char* kUnhandledCaption = "Error";

}  // namespace texts
