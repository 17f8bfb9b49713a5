#include "ui/pages/tools/terminal.hpp"

#include <variant>

#include "core/model/format.hpp"
#include "ui/dialogs/airdrop.hpp"
#include "core/model/i18n.hpp"
#include "ui/base/gobject.hpp"
#include "ui/pages/tools/terminal_model.hpp"
#include "ui/base/refresh_failure.hpp"
#include "ui/base/shown_cluster.hpp"
#include "ui/base/task.hpp"
#include "ui/widgets/field.hpp"

// The command entry: GTK 4.8's entry names no activate signal, so the
// accessibility tree's "activate" action, which a screen reader offers for
// it, would run nothing; this one runs the command as Enter does.
G_DECLARE_FINAL_TYPE(TarnCommandEntry, tarn_command_entry, TARN, COMMAND_ENTRY, GtkEntry)

struct _TarnCommandEntry {
  GtkEntry parent_instance;
};

G_DEFINE_TYPE(TarnCommandEntry, tarn_command_entry, GTK_TYPE_ENTRY)

static void tarn_command_entry_class_init(TarnCommandEntryClass* klass) {
  gtk_widget_class_set_activate_signal_from_name(GTK_WIDGET_CLASS(klass), "activate");
}

static void tarn_command_entry_init(TarnCommandEntry*) {}

namespace tarn_vault::pages::tools {

using tarn_core::i18n::tr;

namespace {

void append(GtkTextView* view, const std::string& text) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert(buffer, &end, text.c_str(), static_cast<int>(text.size()));
}

void start_balance(const ctx::Ctx& ctx, const std::string& address, GtkTextView* output,
                   const std::function<void(bool)>& waiting) {
  if (waiting) waiting(true);
  task::spawn(
      [client = ctx.rpc(), address]() -> std::string {
        auto lamports = client.get_balance(address);
        // The dashboard's sentence; the library's words mean little here.
        if (!lamports) return paint::refresh_failure(lamports.error()).headline + "\n";
        return tarn_core::format::format_sol(*lamports) + " SOL\n";
      },
      [view = gtk::share(output), waiting](std::string answer) {
        append(view.get(), answer);
        if (waiting) waiting(false);
      });
}

}  // namespace

void run_cmd(const ctx::Ctx& ctx, std::string_view line, GtkTextView* output, std::function<void(bool)> waiting) {
  const TerminalView view{ctx.active_address(), paint::shown_cluster(ctx.state->settings.selected_cluster().name()),
                          ctx.state->settings.rpc_url()};
  const TerminalReply reply = terminal_reply(line, view);
  if (!reply.text.empty()) append(output, reply.text);
  switch (reply.action) {
    case TerminalReply::Action::Balance:
      start_balance(ctx, *view.active_address, output, waiting);
      break;
    case TerminalReply::Action::Airdrop:
      // The outcome belongs in the transcript; a toast would cover the entry.
      dialogs::airdrop(ctx, [view = gtk::share(output)](const std::string& line) { append(view.get(), line + "\n"); });
      break;
    case TerminalReply::Action::None:
      break;
  }
}

GtkWidget* terminal(const ctx::Ctx& ctx) {
  GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(page, "mb-content");
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_widget_set_margin_top(column, 24);
  gtk_widget_set_margin_bottom(column, 24);
  gtk_widget_set_margin_start(column, 24);
  gtk_widget_set_margin_end(column, 24);
  gtk_widget_set_vexpand(column, TRUE);
  gtk_box_append(GTK_BOX(page), column);

  GtkWidget* title = field::heading(tr("Terminal"), "mb-page-title", 2);
  gtk_box_append(GTK_BOX(column), title);

  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_widget_set_vexpand(scroller, TRUE);
  // The text wraps: it never needs scrolling sideways.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_add_css_class(scroller, "mb-card");
  GtkWidget* output = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(output), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(output), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(output), TRUE);
  field::name(output, tr("Terminal transcript"));
  append(GTK_TEXT_VIEW(output), terminal_banner());
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), output);
  gtk_box_append(GTK_BOX(column), scroller);

  GtkWidget* command = GTK_WIDGET(g_object_new(tarn_command_entry_get_type(), nullptr));
  gtk_entry_set_placeholder_text(GTK_ENTRY(command), "help");
  field::name(command, tr("Terminal command"));
  field::focus_when_shown(command);
  gtk_box_append(GTK_BOX(column), command);

  // While the network is asked, the page says so and the entry is held: a
  // node that never answers takes up to the request's time-out.
  GtkWidget* wait_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* spinner = gtk_spinner_new();
  field::name(spinner, tr("Waiting"));
  gtk_box_append(GTK_BOX(wait_row), spinner);
  GtkWidget* wait_text = gtk_label_new(tr("Asking the network\u2026"));
  gtk_widget_add_css_class(wait_text, "mb-muted");
  gtk_box_append(GTK_BOX(wait_row), wait_text);
  gtk_widget_set_visible(wait_row, FALSE);
  gtk_box_append(GTK_BOX(column), wait_row);

  GtkTextView* view = GTK_TEXT_VIEW(output);  // a child of the page, like the entry
  // The page's widgets live as long as the page; the answer may come after it.
  std::function<void(bool)> waiting = [entry = gtk::Weak<GtkWidget>(command), row = gtk::Weak<GtkWidget>(wait_row),
                                       spin = gtk::Weak<GtkWidget>(spinner)](bool on) {
    gtk::Ref<GtkWidget> e = entry.get(), r = row.get(), s = spin.get();
    if (!e || !r || !s) return;
    gtk_widget_set_visible(r.get(), on);
    gtk_spinner_set_spinning(GTK_SPINNER(s.get()), on);
    // A focused text field that turns insensitive never hears that it lost
    // the focus; it is taken from it first.
    GtkRoot* root = gtk_widget_get_root(e.get());
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    if (on && focus && (focus == e.get() || gtk_widget_is_ancestor(focus, e.get()))) gtk_root_set_focus(root, nullptr);
    gtk_widget_set_sensitive(e.get(), !on);
    if (!on && gtk_widget_get_mapped(e.get())) gtk_widget_grab_focus(e.get());
  };
  gtk::connect(command, "activate", [ctx, view, waiting](GtkEntry* entry) {
    const std::string line = gtk_editable_get_text(GTK_EDITABLE(entry));
    gtk_editable_set_text(GTK_EDITABLE(entry), "");
    append(view, "\n> " + line + "\n");
    run_cmd(ctx, line, view, waiting);
  });
  return page;
}

}  // namespace tarn_vault::pages::tools
