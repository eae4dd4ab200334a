// A DLL named like the WebView2 loader that is not the SDK's: what a broken install looks like.

extern "C" __declspec(dllexport) int not_the_loader() {
  return 0;
}
