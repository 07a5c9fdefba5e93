// The ownerless message box that reports a failed image-list load. The library
// shows nothing itself: it calls the installed hook. By default the text goes to
// stderr; the window installs a real dialog and tests install a recorder.
#pragma once

#include <functional>
#include <string>

namespace tessaro {

enum class TMessageButtons { OK, OKCancel };
enum class TMessageIcon { None, Error };
enum class TMessageResult { OK, Cancel };

struct TMessageBoxRequest {
  std::string Text;     // Windows-1250 bytes, shown as they stand
  std::string Caption;  // Windows-1250 bytes
  TMessageButtons Buttons = TMessageButtons::OK;
  TMessageIcon Icon = TMessageIcon::None;
  // Why the box is shown, when the text itself does not say (the message of
  // the failure behind a refused load). Not part of what the box shows.
  std::string Detail;
};

using TMessageBoxHook = std::function<TMessageResult(const TMessageBoxRequest&)>;

// Shows a box through the installed hook and returns the button that closed it.
TMessageResult ShowMessageBox(const TMessageBoxRequest& request);

// Installs `hook` (none restores the stderr default) and returns the previous one.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);

// Installs a hook for the lifetime of a scope, restoring the previous one after.
class TScopedMessageBoxHook {
 public:
  explicit TScopedMessageBoxHook(TMessageBoxHook hook)
      : previous_(SetMessageBoxHook(std::move(hook))) {}
  ~TScopedMessageBoxHook() { SetMessageBoxHook(std::move(previous_)); }
  TScopedMessageBoxHook(const TScopedMessageBoxHook&) = delete;
  TScopedMessageBoxHook& operator=(const TScopedMessageBoxHook&) = delete;

 private:
  TMessageBoxHook previous_;
};

}  // namespace tessaro
