/*
 * Keeps one process-wide hook in a function-local static; ShowMessageBox hands each request to it,
 * or, when none is set, prints caption, text and bracketed detail to stderr as one UTF-8 line.
 */
#include "MessageBox.h"

#include <cstdio>

#include "Cp1250.h"

namespace tessaro {
namespace {

TMessageResult WriteToStderr(const TMessageBoxRequest& request) {
  std::string line = Cp1250ToUtf8(request.Caption) + ": " + Cp1250ToUtf8(request.Text);
  if (!request.Detail.empty()) line += " (" + Cp1250ToUtf8(request.Detail) + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
  // Stderr offers no buttons to press, so this path answers OK.
  return TMessageResult::OK;
}

TMessageBoxHook& Hook() {
  static TMessageBoxHook hook;
  return hook;
}

}  // namespace

TMessageResult ShowMessageBox(const TMessageBoxRequest& request) {
  const TMessageBoxHook& hook = Hook();
  return hook ? hook(request) : WriteToStderr(request);
}

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) {
  TMessageBoxHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

}  // namespace tessaro
