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

// The second interface's signing window: the controls of the first, and who
// asks, the chosen certificate's facts, Details, and why it cannot start.
#define IDD_SIGN_TEXT 103
#define IDC_REQUESTER_LABEL 1012
#define IDC_REQUESTER 1013
#define IDC_FACT_HOLDER_LABEL 1014
#define IDC_FACT_HOLDER 1015
#define IDC_FACT_ISSUER_LABEL 1016
#define IDC_FACT_ISSUER 1017
#define IDC_FACT_VALIDITY_LABEL 1018
#define IDC_FACT_VALIDITY 1019
#define IDC_FACT_KEY_LABEL 1020
#define IDC_FACT_KEY 1021
#define IDC_DETAILS 1022
#define IDC_NOTICE 1023

// The please-wait window.
#define IDD_PLEASE_WAIT 105
