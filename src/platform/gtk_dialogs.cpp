// Native dialogs of the window: GtkFileChooserNative for open and save (the desktop
// portal's dialog where there is one) and GtkMessageDialog for message boxes. Each
// answers once, when the user closes it.
#include <string>

#include "platform/error_dialog.hpp"
#include "platform/gtk_support.hpp"

namespace velmora::platform::gtk {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// "jpg" -> "*.[jJ][pP][gG]": GTK 3 patterns are case-sensitive.
std::string case_free_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (lower == upper) {
      if (c == '*' || c == '?' || c == '[' || c == ']') continue;
      pattern += c;
    } else {
      pattern += {'[', lower, upper, ']'};
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& entry : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const std::string& ext : entry.extensions)
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : case_free_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

struct ChooserState {
  DialogAnswer answer;
  bool multiple = false;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<ChooserState*>(data);
  json value = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (state->multiple) {
      value = json::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* item = names; item; item = item->next) {
        value.push_back(static_cast<const char*>(item->data));
        g_free(item->data);
      }
      g_slist_free(names);
    } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      value = name;
      g_free(name);
    }
  }
  DialogAnswer answer = std::move(state->answer);
  delete state;
  g_object_unref(dialog);
  answer(std::move(value));
}

void show_chooser(GtkFileChooserNative* chooser, DialogAnswer answer, bool multiple) {
  auto* state = new ChooserState{std::move(answer), multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), state);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

struct MessageState {
  DialogAnswer answer;
  MessageDialogOptions options;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<MessageState*>(data);
  bool ok = response == GTK_RESPONSE_OK || !state->options.with_cancel;
  json value = ok ? state->options.ok_label : state->options.cancel_label;
  DialogAnswer answer = std::move(state->answer);
  delete state;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  answer(std::move(value));
}

void add_button(GtkDialog* dialog, const std::string& label, gint response) {
  // A plain label, so that an underscore in the page's text is not taken as a mnemonic.
  GtkWidget* button = gtk_button_new_with_label(label.c_str());
  gtk_widget_set_can_default(button, TRUE);
  gtk_widget_show(button);
  gtk_dialog_add_action_widget(dialog, button, response);
}

}  // namespace

void GtkDialogs::open(OpenDialogOptions options, DialogAnswer answer) {
  std::string title = options.title;
  if (title.empty()) title = options.directory ? "Klasör seçin" : "Dosya seçin";
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), window_,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "Seç", "İptal");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
  if (!options.directory) add_filters(GTK_FILE_CHOOSER(chooser), options.filters);
  show_chooser(chooser, std::move(answer), options.multiple);
}

void GtkDialogs::save(SaveDialogOptions options, DialogAnswer answer) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Kaydedilecek yeri seçin", window_, GTK_FILE_CHOOSER_ACTION_SAVE, "Kaydet", "İptal");
  GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  fs::path suggested(options.default_path);
  if (suggested.is_absolute() && suggested.has_parent_path())
    gtk_file_chooser_set_current_folder(file_chooser, suggested.parent_path().c_str());
  if (suggested.has_filename())
    gtk_file_chooser_set_current_name(file_chooser, suggested.filename().c_str());
  add_filters(file_chooser, options.filters);
  show_chooser(chooser, std::move(answer), false);
}

void GtkDialogs::message(MessageDialogOptions options, DialogAnswer answer) {
  GtkWidget* dialog = gtk_message_dialog_new(
      window_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      options.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      options.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.empty() ? "Velmora" : options.title.c_str());
  if (options.with_cancel) add_button(GTK_DIALOG(dialog), options.shown_cancel, GTK_RESPONSE_CANCEL);
  add_button(GTK_DIALOG(dialog), options.shown_ok, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto* state = new MessageState{std::move(answer), std::move(options)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), state);
  gtk_widget_show(dialog);
}

}  // namespace velmora::platform::gtk

namespace velmora::platform {

bool show_error_dialog(const std::string& title, const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Tamam", GTK_RESPONSE_OK);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace velmora::platform
