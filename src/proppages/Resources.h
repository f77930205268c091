// The ids of the pages' resources in the module, shared by the resource script and the code.
#pragma once

// String table.
#define IDS_ABOUT_TITLE 101
#define IDS_MAIN_TITLE 107
#define IDS_PIN_TITLE 109

// Dialogs.
#define IDD_MAIN_PAGE 107
#define IDD_ABOUT_PAGE 108
#define IDD_PIN_PAGE 109

// The logo of the "About" page: 170 x 44 pixels, 32 bits with premultiplied alpha.
#define IDB_LOGO 161

// Controls.
#define IDC_ABOUT_NAME 1004
#define IDC_ABOUT_NOTICE 1005
#define IDC_ABOUT_VERSION 1032
#define IDC_PIN_GRID 1100
