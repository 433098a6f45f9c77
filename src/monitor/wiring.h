#pragma once
// Program start: the main window and the web-services client put together.

class TDaumCafeOps;
class TFrmMain;
class TNavigateClient;

// Creates the Daum Cafe operations on the client and makes them the window's Daum client. The
// operations belong to the window and go with it, so the client must outlive the window. A second
// call replaces the operations of the first. Returns the operations, so that the connection window
// can give them its sign-in steps (TDaumCafeOps::SignIn) for the account switch.
TDaumCafeOps &ConnectDaumClient(TFrmMain &window, TNavigateClient &client);
