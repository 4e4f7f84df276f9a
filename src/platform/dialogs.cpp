// Native dialogs (message boxes, save and folder choosers) and window moves. None of them
// runs a nested loop: each answers from its response signal.
#include <filesystem>

#include "common/paths.h"

#include "platform/window.h"

namespace corvessa::platform {
namespace {

// Heap context passed as the response handler's user data; the handler takes it into a unique_ptr,
// so it is freed after the one response.
struct DialogReply {
  ReplyPtr reply;
  bool question;
  App* app;
};

// The dialog leaves open_dialogs_ before the answer, so answer_dialog never targets a dialog whose
// response already ran. For a question, only OK answers true; Cancel or closing the dialog gives
// false.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogReply> ctx(static_cast<DialogReply*>(data));
  ctx->app->forget_dialog(G_OBJECT(dialog));
  if (ctx->question)
    ctx->reply->answer_value(response == GTK_RESPONSE_OK);
  else
    ctx->reply->answer_value(nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

struct SaveReply {
  ReplyPtr reply;
  App* app;
};

// The native chooser is released with an unref, not destroyed like a widget.
void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<SaveReply> ctx(static_cast<SaveReply*>(data));
  ctx->app->forget_dialog(G_OBJECT(dialog));
  OJson result;
  // take_forced_choice runs on every response, so a path stored by answer_dialog never carries
  // over to the next dialog; it is used only on accept, and a cancel leaves the result null.
  if (auto forced = ctx->app->take_forced_choice(); forced && response == GTK_RESPONSE_ACCEPT) {
    result = *forced;
  } else if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      result = file;
      g_free(file);
    }
  }
  ctx->reply->answer_value(std::move(result));
  g_object_unref(dialog);
}

using Picker = std::shared_ptr<std::promise<std::optional<std::string>>>;
// Holds the shared promise so that the handler can find it in pickers_ by identity.
struct PickReply {
  Picker promise;
  App* app;
};

}  // namespace

void App::show_message(const std::string& text, const ReplyPtr& reply, bool question) {
  // Without a window the caller is answered at once (false for a question, null otherwise), so no
  // reply is left waiting.
  if (window_gone_) {
    reply->answer_value(question ? OJson(false) : OJson());
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Corvessa");
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                   (new DialogReply{reply, question, this}));
  open_dialogs_.push_back(G_OBJECT(dialog));
  gtk_widget_show(dialog);
}

void App::show_save_dialog(const Json& options, const ReplyPtr& reply) {
  if (window_gone_) {
    reply->answer_value(nullptr);
    return;
  }
  std::string title = options.value("title", std::string("Save"));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // The home folder is only the starting point; an existing defaultPath below replaces it.
  if (const auto& home = core().env().home) gtk_file_chooser_set_current_folder(chooser, home->c_str());
  if (auto it = options.find("defaultPath"); it != options.end() && it->is_string()) {
    std::filesystem::path p = it->get<std::string>();
    std::error_code ec;
    // Example: "/home/u/notes.txt" with /home/u existing opens in /home/u with the name
    // "notes.txt"; an existing directory sets the folder only. Filesystem errors land in ec and
    // count as "not a directory".
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (!p.filename().empty()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
      if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
        for (const auto& e : *ext)
          if (e.is_string())
            gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), (new SaveReply{reply, this}));
  open_dialogs_.push_back(G_OBJECT(dialog));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void App::start_dragging() {
  if (window_gone_) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Starts a window-manager move as if button 1 were pressed at the pointer's current position.
  gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
}

void App::toggle_maximize() {
  if (window_gone_) return;
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}

// The caller blocks in answer.get() until the posted chooser answers or finish_pickers cancels it.
// The promise is registered under pickers_mu_ before the post, so finish_pickers can always reach
// it.
std::optional<std::string> App::pick_folder() {
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = promise->get_future();
  {
    std::lock_guard lock(pickers_mu_);
    // Once pickers are closed, the call returns at once instead of registering a promise that
    // nothing would fulfil.
    if (pickers_closed_) return std::nullopt;
    pickers_.push_back(promise);
  }
  queue_.post([this, promise] {
    if (window_gone_) {
      // Resolves this picker and every other waiting one with nullopt, and closes pickers for
      // good.
      finish_pickers();
      return;
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Open", "_Cancel");
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       std::unique_ptr<PickReply> ctx(static_cast<PickReply*>(data));
                       ctx->app->forget_dialog(G_OBJECT(d));
                       std::optional<std::string> chosen = ctx->app->take_forced_choice();
                       if (response == GTK_RESPONSE_ACCEPT && !chosen) {
                         if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                           chosen = f;
                           g_free(f);
                         }
                       }
                       {
                         std::lock_guard lock(ctx->app->pickers_mu_);
                         auto& list = ctx->app->pickers_;
                         // The value is set only while the promise is still listed; if
                         // finish_pickers already resolved and removed it, nothing is set, which
                         // avoids a second set_value on the same promise.
                         for (auto it = list.begin(); it != list.end(); ++it)
                           if (*it == ctx->promise) {
                             list.erase(it);
                             ctx->promise->set_value(chosen);
                             break;
                           }
                       }
                       g_object_unref(d);
                     }),
                     (new PickReply{promise, this}));
    open_dialogs_.push_back(G_OBJECT(dialog));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return answer.get();
}

std::optional<std::string> App::take_forced_choice() {
  // Moving out of an optional leaves it engaged, so the reset is needed for the choice to be used
  // at most once.
  auto out = std::move(forced_choice_);
  forced_choice_.reset();
  return out;
}

void App::forget_dialog(GObject* dialog) {
  std::erase(open_dialogs_, dialog);
}

// Acts on the dialog opened last and returns an error when none is open. Message dialogs get the
// response directly; native choosers are hidden and their response signal is emitted by hand, and
// the handler then takes the stored path.
Status App::answer_dialog(bool accept, const std::optional<std::string>& path) {
  if (open_dialogs_.empty()) return err("no dialog is open");
  GObject* d = open_dialogs_.back();
  if (GTK_IS_DIALOG(d)) {
    gtk_dialog_response(GTK_DIALOG(d), accept ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    return {};
  }
  // The chooser takes a typed path only asynchronously; the answer carries it directly.
  forced_choice_ = accept ? path : std::nullopt;
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(d));
  g_signal_emit_by_name(d, "response", accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
  return {};
}

void App::finish_pickers() {
  // The window is gone: every waiting chooser counts as cancelled, so no pool thread waits on.
  std::lock_guard lock(pickers_mu_);
  // Set under the same lock pick_folder checks, so no promise can be added after this sweep.
  pickers_closed_ = true;
  for (auto& p : pickers_) p->set_value(std::nullopt);
  pickers_.clear();
}

}  // namespace corvessa::platform
