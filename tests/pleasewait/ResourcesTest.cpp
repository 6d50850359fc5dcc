// The resources of Penmark.dll as the loaded module holds them: the two window
// templates read field by field, the logo bitmap, and the version resource.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "penmark_version.h"
#include "resources/Resource.h"
#include "tests/pleasewait/Plugin.h"

namespace {

// --- Reading an extended dialog template (DLGTEMPLATEEX / DLGITEMTEMPLATEEX) ---

struct Item {
    // A control declared with id -1 is stored as 0xFFFFFFFF and read back here as -1.
    int id = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring windowClass;  // predefined classes by name
    std::wstring text;         // an ordinal as "#n"
};

// Holds only the fields ExpectTemplate compares. Help ids, menu, window class, font weight and the
// like are read past, but not kept. A template without font fields keeps pointSize 0 and an empty
// typeface.
struct Template {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring caption;
    WORD pointSize = 0;
    std::wstring typeface;
    std::vector<Item> items;
};

// A forward-only cursor over the resource bytes. Failure is sticky: after one read past the end
// ok() stays false and later reads give zero, so a caller may read a run of fields and test ok()
// once at the end. It borrows the bytes, which must outlive it.
class Reader {
  public:
    Reader(const BYTE* data, size_t size) : begin_(data), at_(data), end_(data + size) {}
    bool ok() const { return ok_; }

    WORD Word() {
        WORD value = 0;
        // Take leaves value untouched when the bytes run out, so the zero set above is what a
        // failed read returns.
        Take(&value, sizeof(value));
        return value;
    }
    DWORD Dword() {
        DWORD value = 0;
        Take(&value, sizeof(value));
        return value;
    }
    short Short() { return static_cast<short>(Word()); }
    std::wstring String() {
        std::wstring text;
        // Ends at the terminating zero, which is consumed, or at the end of the data, where Word()
        // gives 0 and clears ok_.
        for (WORD c = Word(); ok_ && c != 0; c = Word()) text += static_cast<wchar_t>(c);
        return text;
    }
    // A name or an ordinal (0xFFFF, then the number); empty when absent.
    std::wstring NameOrOrdinal() {
        // The first word decides the form: 0 is an absent name, 0xFFFF announces an ordinal,
        // anything else is already the first character. The words 0xFFFF, 106 become "#106".
        WORD first = Word();
        if (first == 0) return {};
        if (first == 0xFFFF) return L"#" + std::to_wstring(Word());
        std::wstring text(1, static_cast<wchar_t>(first));
        // The first character has been consumed, so String() reads only the rest and it must be
        // put back in front.
        return text + String();
    }
    void Skip(size_t bytes) {
        // at_ never passes end_, so the difference is not negative and the cast keeps its value.
        // On a short buffer at_ stays where it is.
        if (static_cast<size_t>(end_ - at_) < bytes) ok_ = false;
        at_ += ok_ ? bytes : 0;
    }
    // Counts from the start of the template, not from the address. At offset 26 it skips (4 - 2) %
    // 4 = 2 bytes; at offset 28 the outer % 4 turns 4 into 0, so nothing is skipped.
    void AlignToDword() { Skip((4 - static_cast<size_t>(at_ - begin_) % 4) % 4); }

  private:
    void Take(void* out, size_t bytes) {
        if (!ok_ || static_cast<size_t>(end_ - at_) < bytes) {
            ok_ = false;
            return;
        }
        // Copying, rather than reading through a cast pointer, allows fields that are not aligned
        // for their type.
        std::memcpy(out, at_, bytes);
        at_ += bytes;
    }
    const BYTE* begin_;
    const BYTE* at_;
    const BYTE* end_;
    bool ok_ = true;
};

std::wstring PredefinedClass(const std::wstring& name) {
    static const wchar_t* const kAtoms[] = {L"Button",  L"Edit",      L"Static",
                                            L"ListBox", L"ScrollBar", L"ComboBox"};
    // Templates store the system classes as atoms 0x80 to 0x85, in the order of kAtoms. "#128" is
    // 0x80 and gives "Button", "#130" gives "Static". Other ordinals and real names come back
    // unchanged.
    if (name.size() > 1 && name[0] == L'#') {
        int atom = std::stoi(name.substr(1));
        if (atom >= 0x80 && atom <= 0x85) return kAtoms[atom - 0x80];
    }
    return name;
}

// Walks the template in its stored order, so every field must be read or skipped, even an unused
// one, or all later fields shift. Gives nullopt when the resource is missing, is not the extended
// form, or ends too early.
std::optional<Template> ReadTemplate(HMODULE module, int id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!found) return std::nullopt;
    // LockResource points into the loaded module, so nothing is freed here, but the module must
    // stay loaded while the template is read. The result holds copies and does not depend on it.
    auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    if (!data) return std::nullopt;
    Reader in(data, SizeofResource(module, found));
    Template dialog;
    WORD version = in.Word(), signature = in.Word();
    if (version != 1 || signature != 0xFFFF) return std::nullopt;  // not the extended form
    in.Dword();                                                    // help id
    dialog.exStyle = in.Dword();
    dialog.style = in.Dword();
    WORD count = in.Word();
    // The comma operator runs these reads from left to right, which the cursor needs.
    dialog.x = in.Short(), dialog.y = in.Short(), dialog.cx = in.Short(), dialog.cy = in.Short();
    in.NameOrOrdinal();  // menu
    in.NameOrOrdinal();  // window class
    dialog.caption = in.String();
    // The font fields exist only when the style asks for a font. Reading them without it would
    // consume bytes of the first control.
    if (dialog.style & (DS_SETFONT | DS_SHELLFONT)) {
        dialog.pointSize = in.Word();
        in.Word();   // weight
        in.Skip(2);  // italic, character set
        dialog.typeface = in.String();
    }
    for (WORD i = 0; i < count && in.ok(); ++i) {
        // Each control starts on a 4-byte boundary, while the strings and creation data before it
        // may end off one.
        in.AlignToDword();
        Item item;
        in.Dword();  // help id
        in.Dword();  // extended style
        item.style = in.Dword();
        item.x = in.Short(), item.y = in.Short(), item.cx = in.Short(), item.cy = in.Short();
        item.id = static_cast<int>(in.Dword());
        item.windowClass = PredefinedClass(in.NameOrOrdinal());
        item.text = in.NameOrOrdinal();
        // The word is the number of creation data bytes after it. They must be passed over to
        // reach the next control.
        in.Skip(in.Word());  // creation data
        dialog.items.push_back(item);
    }
    // A control cut short may already have been added with zero fields, so the whole template is
    // dropped here.
    if (!in.ok()) return std::nullopt;
    return dialog;
}

// Class names are matched as the window manager matches them: without regard
// to case (the resource compiler stores custom class names in upper case).
bool SameClass(const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// --- What the templates must say ---

// `mask` selects the style bits that matter for a control, `value` is what they
// must be: its kind, and the flags it must have and must not have.
struct Control {
    int id;
    const wchar_t* windowClass;
    const wchar_t* text;
    short x, y, cx, cy;
    // Bits in mask but not in value must be clear. A bit in value but outside mask could never
    // match.
    DWORD mask, value;
};

struct Window {
    DWORD styleMask, style;
    DWORD exStyleMask, exStyle;
    // With nullopt the position is not compared, as for the signing window.
    std::optional<POINT> origin;  // when the template fixes it
    short cx, cy;
    const wchar_t* caption;
    std::vector<Control> controls;  // in template order: the keyboard's and the reading order
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// The button kind is a number in the low bits, not a set of flags, so the whole BS_TYPEMASK field
// is compared. Otherwise BS_GROUPBOX (7) would also pass a test for the bit of BS_DEFPUSHBUTTON
// (1).
constexpr DWORD kButton = BS_TYPEMASK | WS_TABSTOP | kChild;
constexpr DWORD kEdit =
    ES_MULTILINE | ES_READONLY | ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | kChild;

// WS_CHILD and WS_SYSMENU are only in the mask, so the window must have neither. Controls may
// overlap: the certificate list and certificate field both start at 89,177, and the PIN field and
// progress bar cover nearly the same place.
const Window kSigningWindow = {
    WS_POPUP | WS_CHILD | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND,
    WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND,
    WS_EX_TOPMOST,
    WS_EX_TOPMOST,
    std::nullopt,
    448,
    236,
    L"Kelvane Penmark - Confirm Data to be Signed",
    {
        {IDC_TEXT, L"Edit", L"", 6, 4, 432, 158, kEdit | WS_VSCROLL | WS_HSCROLL,
         ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_VSCROLL | WS_HSCROLL |
             WS_TABSTOP | kChild},
        {-1, L"Button", L"Trelion Certificate Store", 78, 168, 282, 28, kButton,
         BS_GROUPBOX | kChild},
        {IDC_CERT_LIST, L"ComboBox", L"", 89, 177, 265, 47, 0x3 | WS_VSCROLL | WS_TABSTOP | kChild,
         CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | kChild},
        {IDC_CERT_FIELD, L"Edit", L"", 89, 177, 265, 14, kEdit,
         ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | kChild},
        {IDC_PIN_GROUP, L"Button", L"Identity PIN", 78, 198, 282, 31, kButton,
         BS_GROUPBOX | kChild},
        {IDC_PIN, L"Edit", L"", 89, 210, 265, 14, kEdit,
         ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | kChild},
        {IDC_PROGRESS, L"msctls_progress32", L"Progress1", 90, 210, 264, 14,
         WS_BORDER | WS_TABSTOP | kChild, WS_BORDER | kChild},
        {IDOK, L"Button", L"Sign", 366, 193, 72, 14, kButton,
         BS_DEFPUSHBUTTON | WS_TABSTOP | kChild},
        {IDC_SAVE_AS, L"Button", L"Save As...", 366, 172, 72, 14, kButton,
         BS_PUSHBUTTON | WS_TABSTOP | kChild},
        {IDCANCEL, L"Button", L"Cancel", 366, 214, 72, 14, kButton,
         BS_PUSHBUTTON | WS_TABSTOP | kChild},
        {IDC_LOGO, L"Static", L"#106", 9, 173, 64, 47, SS_TYPEMASK | WS_TABSTOP | kChild,
         SS_BITMAP | kChild},
    },
};

// The full style mask demands exactly this style, with no extra bit, while the zero extended mask
// leaves the extended style unchecked.
const Window kPleaseWaitWindow = {
    0xFFFFFFFF,
    0x90C00AC0,  // pop-up, visible, caption, modal frame, centred, foreground, font
    0,
    0,
    POINT{0, 0},
    107,
    26,
    L"Kelvane Penmark",
    {
        {IDOK, L"Button", L"", 7, 7, 6, 6, BS_TYPEMASK | kChild, BS_PUSHBUTTON | kChild},
        {IDCANCEL, L"Button", L"", 94, 7, 6, 6, BS_TYPEMASK | kChild, BS_PUSHBUTTON | kChild},
        {-1, L"Static", L"Please Wait...", 33, 7, 45, 8, SS_TYPEMASK | WS_GROUP | kChild,
         SS_LEFT | WS_GROUP | kChild},
    },
};

// A failed ASSERT returns from this function only, so the caller still goes on to the next window.
void ExpectTemplate(HMODULE module, int id, const Window& expected) {
    std::optional<Template> dialog = ReadTemplate(module, id);
    ASSERT_TRUE(dialog) << "no readable extended dialog template " << id;
    EXPECT_EQ(dialog->style & expected.styleMask, expected.style)
        << "style 0x" << std::hex << dialog->style;
    EXPECT_EQ(dialog->exStyle & expected.exStyleMask, expected.exStyle);
    if (expected.origin) {
        EXPECT_EQ(dialog->x, expected.origin->x);
        EXPECT_EQ(dialog->y, expected.origin->y);
    }
    EXPECT_EQ(dialog->cx, expected.cx);
    EXPECT_EQ(dialog->cy, expected.cy);
    EXPECT_EQ(dialog->caption, expected.caption);
    EXPECT_EQ(dialog->pointSize, 8);
    EXPECT_EQ(dialog->typeface, L"MS Sans Serif");
    // Must stop on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(dialog->items.size(), expected.controls.size());
    for (size_t i = 0; i < expected.controls.size(); ++i) {
        const Control& want = expected.controls[i];
        const Item& item = dialog->items[i];
        SCOPED_TRACE(testing::Message() << "control " << i << ", id " << want.id);
        EXPECT_EQ(item.id, want.id);
        EXPECT_TRUE(SameClass(item.windowClass, want.windowClass)) << "class " << item.windowClass;
        EXPECT_EQ(item.text, want.text);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_EQ(item.style & want.mask, want.value) << "style 0x" << std::hex << item.style;
    }
}

TEST(Resources, WindowTemplatesMatchTheirControlTables) {
    plugin::Loaded plugin;
    // Stops here on a failed load, because a null module would make the resource functions search
    // the test program itself.
    ASSERT_TRUE(plugin.FromHostFolder()) << "LoadLibrary: " << GetLastError();
    {
        SCOPED_TRACE("signing window");
        ExpectTemplate(plugin.module, IDD_SIGN, kSigningWindow);
    }
    {
        SCOPED_TRACE("please-wait window");
        ExpectTemplate(plugin.module, IDD_PLEASE_WAIT, kPleaseWaitWindow);
    }
}

// Returning FALSE leaves every message to the default dialog handling, so the window shows what
// the template alone produces.
INT_PTR CALLBACK Inert(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

TEST(Resources, LogoIsA96By76TrueColourBitmap) {
    plugin::Loaded plugin;
    ASSERT_TRUE(plugin.FromHostFolder()) << "LoadLibrary: " << GetLastError();

    // Type 2 is RT_BITMAP. Such a resource has no bitmap file header, so its data starts directly
    // with the BITMAPINFOHEADER.
    HRSRC found = FindResourceW(plugin.module, MAKEINTRESOURCEW(IDB_LOGO), MAKEINTRESOURCEW(2));
    ASSERT_NE(found, nullptr);
    auto* header =
        static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(plugin.module, found)));
    ASSERT_NE(header, nullptr);
    // A row is 96 * 3 = 288 bytes, already a multiple of 4, so it has no padding. With 76 rows and
    // the 40-byte header that is at least 21928 bytes.
    ASSERT_GE(SizeofResource(plugin.module, found), sizeof(BITMAPINFOHEADER) + 96 * 3 * 76);
    EXPECT_EQ(header->biWidth, 96);
    // A negative height marks a bitmap stored from the top row down, so either sign is accepted.
    EXPECT_EQ(std::abs(header->biHeight), 76);
    EXPECT_EQ(header->biBitCount, 24);
    EXPECT_EQ(header->biCompression, static_cast<DWORD>(BI_RGB));

    // LR_CREATEDIBSECTION keeps the stored 24 bits per pixel. Without it the bitmap would be
    // converted to suit the display, and the depth check below would depend on the screen.
    HANDLE image = LoadImageW(plugin.module, MAKEINTRESOURCEW(IDB_LOGO), IMAGE_BITMAP, 0, 0,
                              LR_CREATEDIBSECTION);
    ASSERT_NE(image, nullptr);
    BITMAP bitmap = {};
    ASSERT_NE(GetObjectW(image, sizeof(bitmap), &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, 96);
    EXPECT_EQ(bitmap.bmHeight, 76);
    EXPECT_EQ(bitmap.bmBitsPixel, 24);
    DeleteObject(image);

    // The signing window made from its template (hidden: it has no WS_VISIBLE)
    // shows that bitmap in its picture control.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    // Registers the progress bar class. The dialog cannot be created if the class of one of its
    // controls is unknown.
    InitCommonControlsEx(&controls);
    HWND window = CreateDialogParamW(plugin.module, MAKEINTRESOURCEW(IDD_SIGN), nullptr, Inert, 0);
    ASSERT_NE(window, nullptr) << GetLastError();
    EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & WS_SYSMENU);
    HANDLE shown = reinterpret_cast<HANDLE>(
        SendDlgItemMessageW(window, IDC_LOGO, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP shownBitmap = {};
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(GetObjectW(shown, sizeof(shownBitmap), &shownBitmap), 0);
    EXPECT_EQ(shownBitmap.bmWidth, 96);
    EXPECT_EQ(shownBitmap.bmHeight, 76);
    DestroyWindow(window);
}

std::wstring VersionString(const std::vector<BYTE>& info, const std::wstring& block,
                           const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    std::wstring path = L"\\StringFileInfo\\" + block + L"\\" + name;
    // The value found points into info, so the return below copies it. A missing or empty string
    // gives an empty result, which fails the comparisons in the test.
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return {};
    return static_cast<const wchar_t*>(value);
}

TEST(Resources, VersionResourceNamesTheProductAndItsVersion) {
    plugin::Loaded plugin;
    ASSERT_TRUE(plugin.FromHostFolder()) << "LoadLibrary: " << GetLastError();
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(plugin.module, path, MAX_PATH);

    DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The version the host's header gives, as Windows reads it from the module.
    const DWORD major = PENMARK_VERSION_MAJOR, minor = PENMARK_VERSION_MINOR,
                patch = PENMARK_VERSION_PATCH;
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(minor, major));
    // MAKELONG takes the low word first. Version 2.5.1 would be 0x00020005 in the upper half and
    // 0x00010000 here, with the fourth part 0.
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, patch));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    // The strings, in the block its translation table names, as Explorer reads them.
    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // One entry is two words, language and code page, so 4 bytes are needed before both are read.
    // Only the first entry is used.
    ASSERT_GE(length, 4u);
    wchar_t block[9];
    // Eight hex digits and the terminator fill the 9 characters. Language 0x0409 with code page
    // 0x04B0 gives "040904B0".
    swprintf(block, 9, L"%04X%04X", translation[0], translation[1]);
    const std::wstring version = std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." +
                                 std::to_wstring(patch) + L".0";
    EXPECT_EQ(VersionString(info, block, L"ProductName"), L"Penmark");
    EXPECT_EQ(VersionString(info, block, L"OriginalFilename"), L"Penmark.dll");
    EXPECT_EQ(VersionString(info, block, L"FileVersion"), version);
    EXPECT_EQ(VersionString(info, block, L"ProductVersion"), version);
    EXPECT_NE(VersionString(info, block, L"FileDescription"), L"");
}

}  // namespace
