// Resource and control identifiers of Penmark.dll's windows.
#pragma once

// The signing window.
#define IDD_SIGN 102
#define IDB_LOGO 106
#define IDC_LOGO 106
#define IDC_SAVE_AS 1000
#define IDC_TEXT 1001
#define IDC_PIN 1002
#define IDC_CERT_LIST 1003
#define IDC_CERT_FIELD 1004
#define IDC_PROGRESS 1009
#define IDC_PIN_GROUP 1010
// Made at run time above the text, when some character is shown as a mark.
#define IDC_MARKS_NOTICE 1011

// The please-wait window.
#define IDD_PLEASE_WAIT 105
