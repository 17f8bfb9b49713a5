// Where the keyboard focus goes in the window's forms, driven by real keys:
// Enter moves through a form field by field and presses its button only from
// the last; a form held by a review or a check gives the focus back where it
// was; a refused field takes it with its text selected; after Lock the
// password field has it.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/support/drive.hpp"
#include "tests/ui/support/keys.hpp"
#include "tests/ui/support/pointer.hpp"
#include "tests/ui/support/main_loop.hpp"
#include "tests/ui/support/wallet_window.hpp"
#include "ui/app/app.hpp"
#include "ui/dialogs/create.hpp"
#include "ui/dialogs/import.hpp"

namespace tarn_vault {
namespace {

using namespace tarn_test::ui;

constexpr std::uint64_t kSol = 1'000'000'000;

// Whether the focus of `w`'s window is on `w` or inside it.
bool focused(GtkWidget* w) {
  GtkRoot* root = w ? gtk_widget_get_root(w) : nullptr;
  GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
  return focus != nullptr && (focus == w || gtk_widget_is_ancestor(focus, w));
}

// Whether all of the field's text is selected, so typing replaces it.
bool all_selected(GtkWidget* field) {
  int start = 0, end = 0;
  if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(field), &start, &end)) return false;
  return start == 0 && end == static_cast<int>(g_utf8_strlen(gtk_editable_get_text(GTK_EDITABLE(field)), -1));
}

// Whether a refusal is painted anywhere under `root`.
bool refused(GtkWidget* root) {
  return find(root, [](GtkWidget* w) {
           return (GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "mb-field-error") && gtk_widget_get_mapped(w)) ||
                  gtk_widget_has_css_class(w, "error");
         }) != nullptr;
}

// One key at a time, and where the focus is after it.
struct Step {
  const char* key;
  std::function<GtkWindow*()> to;     // the window the key goes to
  std::function<GtkWidget*()> focus;  // where the focus is after it; null: the key opens a review
  bool selected = false;              // with all its text selected
  std::function<void()> before = {};  // typing first, when any
};

struct Case {
  const char* what;
  std::function<GtkWindow*()> open;  // the form, ready for the keys; the dialog it is in, if any
  std::vector<Step> steps;
  bool refuses = false;  // the last key is refused
  std::function<GtkWidget*()> form = {};  // where refusals would show, for a form in no dialog
};

// Each case's keys, pressed one at a time; the dialogs left open go after it.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GtkWindow* dialog = c.open();
    if (::testing::Test::HasFatalFailure()) return;
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.key);
      if (step.before) step.before();
      GtkWindow* to = step.to();
      ASSERT_NE(to, nullptr);
      ASSERT_EQ(press_key(to, step.key), "");
      GtkWidget* expected = step.focus();
      if (expected == nullptr) continue;
      ASSERT_TRUE(iterate_until([&] { return focused(expected); }));
      if (step.selected) {
        EXPECT_TRUE(iterate_until([&] { return all_selected(expected); }));
      }
      GtkWidget* form = dialog ? GTK_WIDGET(dialog) : c.form ? c.form() : nullptr;
      if (form && (!c.refuses || &step != &c.steps.back())) {
        drain();
        EXPECT_FALSE(refused(form)) << "a field was refused before it was reached";
      }
    }
    for (const char* title : {"Create wallet", "Import wallet"}) {
      while (GtkWindow* w = window_titled(title)) gtk_window_destroy(w);
    }
    GListModel* tops = gtk_window_get_toplevels();
    for (guint i = g_list_model_get_n_items(tops); i-- > 0;) {
      auto* w = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
      if (ADW_IS_MESSAGE_DIALOG(w)) gtk_window_destroy(w);
      g_object_unref(w);
    }
    drain();
  }
}

GtkWindow* opened(const std::function<void()>& open, const char* title) {
  open();
  GtkWindow* d = nullptr;
  EXPECT_TRUE(iterate_until([&] { return (d = window_titled(title)) && gtk_widget_get_mapped(GTK_WIDGET(d)); }));
  return d;
}

GtkWidget* phrase_field(GtkWindow* dialog) {
  // Named by its caption alone; the password fields have names of their own.
  return find(GTK_WIDGET(dialog), [](GtkWidget* w) {
    return GTK_IS_PASSWORD_ENTRY(w) && !gtk_test_accessible_has_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL);
  });
}

// The first wallet: the dialogs ask for a new vault's password twice.
class FirstWallet : public WalletWindowTest {};

TEST_F(FirstWallet, EnterGoesFieldByFieldAndARefusedFieldTakesTheFocus) {
  open_window();
  GtkWindow* dialog = nullptr;
  const auto in_dialog = [&] { return dialog; };
  const auto entry = [&](const char* placeholder) {
    return [&dialog, placeholder] { return entry_with_placeholder(GTK_WIDGET(dialog), placeholder); };
  };
  const auto create = [&] {
    dialog = opened([&] { dialogs::create_wallet(context()); }, "Create wallet");
    return dialog;
  };
  const auto import = [&] {
    dialog = opened([&] { dialogs::import_wallet(context()); }, "Import wallet");
    return dialog;
  };
  // The new phrase's words, once shown: the place named "Recovery phrase".
  const auto phrase_words = [&]() -> GtkWidget* {
    GtkWidget* words = find(GTK_WIDGET(dialog), [](GtkWidget* w) {
      if (!gtk_test_accessible_has_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL)) return false;
      char* differs = gtk_test_accessible_check_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, "Recovery phrase");
      const bool named = differs == nullptr;
      g_free(differs);
      return named;
    });
    const bool shown = words && find(words, [](GtkWidget* w) { return gtk_widget_has_css_class(w, "mb-word"); });
    return shown ? words : nullptr;
  };
  run({
      {"create: name, password, confirmation, and only then the seed, with the focus on its words",
       [&] {
         create();
         gtk_widget_grab_focus(entry("Wallet name")());
         return dialog;
       },
       {{"Return", in_dialog, entry("Password (min 8 characters)")},
        {"Return", in_dialog, entry("Confirm password"), false,
         [&] { type(entry("Password (min 8 characters)")(), kPassword); }},
        // The seed page opens on its words, and Tab goes on from them to the box below.
        {"Return", in_dialog,
         [&] { return iterate_until([&] { return phrase_words() != nullptr; }) ? phrase_words() : nullptr; }, false,
         [&] { type(entry("Confirm password")(), kPassword); }},
        {"Tab", in_dialog, [&] { return button_labelled(GTK_WIDGET(dialog), "I wrote this seed down and stored it offline"); }}}},
      {"create: a refused password is focused with its text selected",
       [&] {
         create();
         type(entry("Password (min 8 characters)")(), "short");
         type(entry("Confirm password")(), "short");
         gtk_widget_grab_focus(entry("Confirm password")());
         return dialog;
       },
       {{"Return", in_dialog, entry("Password (min 8 characters)"), true}},
       true},
      {"import: Enter in the name goes on to the phrase",
       [&] {
         import();
         gtk_widget_grab_focus(entry("Wallet name")());
         return dialog;
       },
       {{"Return", in_dialog, [&] { return phrase_field(dialog); }}}},
      {"import: a refused key is focused with its text selected once the busy form is back",
       [&] {
         import();
         gtk_editable_set_text(GTK_EDITABLE(phrase_field(dialog)), "[9,9,9]");
         type(entry("Password to encrypt this wallet")(), kPassword);
         type(entry("Confirm password")(), kPassword);
         gtk_widget_grab_focus(entry("Confirm password")());
         return dialog;
       },
       {{"Return", in_dialog, [&] { return phrase_field(dialog); }, true}},
       true},
  });
}

// An unlocked wallet with SOL, and a validator to stake with.
class FormFocus : public ChainWindowTest {
 protected:
  void SetUp() override {
    reset_servers();
    use_local_chain();
    main_wallet_with(5 * kSol);
    vote_ = chain_.control("addValidator", {{"commission", 7}, {"activatedStake", 40 * kSol}})["votePubkey"];
    open_window();
    app::install_accels(app_.get());
  }

  GtkWidget* lock_field() { return entry_with_placeholder(lock_page(), "Password"); }
  void unlocked() {
    if (outer_page() == "main") return;
    type(lock_field(), kPassword);
    click(button_labelled(lock_page(), "Unlock"));
    ASSERT_EQ(outer_page(), "main");
  }
  // The one review open over the window.
  GtkWindow* review() {
    GtkWindow* d = nullptr;
    EXPECT_TRUE(iterate_until([&] {
      auto all = dialogs();
      d = all.size() == 1 && gtk_widget_get_mapped(GTK_WIDGET(all[0])) ? all[0] : nullptr;
      return d != nullptr;
    }));
    return d;
  }
  // `page` shown with its fields filled, the focus in the last one.
  GtkWindow* filled(const char* name, const std::vector<std::pair<GtkWidget*, std::string>>& fields) {
    unlocked();
    show(name);
    for (const auto& [field, text] : fields) type(field, text);
    gtk_widget_grab_focus(fields.back().first);
    EXPECT_TRUE(focused(fields.back().first));
    return nullptr;
  }

  GtkWidget* send_amount() {
    return find(page("send"), [](GtkWidget* w) {
      const char* p = GTK_IS_ENTRY(w) ? gtk_entry_get_placeholder_text(GTK_ENTRY(w)) : nullptr;
      return p && std::strncmp(p, "Amount", 6) == 0;
    });
  }
  GtkWidget* stake_amount() { return entry_with_placeholder(page("staking"), "Amount in SOL (plus rent)"); }

  std::string vote_;
};

TEST_F(FormFocus, AReviewGivesTheFocusBackAndLockGivesItToThePassword) {
  const std::string payee = chain_.keypair();
  const auto main_window = [&] { return window_.get(); };
  const auto the_review = [&] { return review(); };
  const auto opens_review = [] { return static_cast<GtkWidget*>(nullptr); };
  const auto send_form = [&] {
    return filled("send", {{entry_with_placeholder(page("send"), "Destination address"), payee}, {send_amount(), "0.1"}});
  };
  const auto stake_form = [&] {
    return filled("staking", {{entry_with_placeholder(page("staking"), "Validator vote address"), vote_},
                              {stake_amount(), "1"}});
  };
  run({
      {"send: Escape from the review", send_form,
       {{"Return", main_window, opens_review}, {"Escape", the_review, [&] { return send_amount(); }}}},
      {"send: Ctrl+L from the review", send_form,
       {{"Return", main_window, opens_review}, {"ctrl+l", the_review, [&] { return lock_field(); }}}},
      {"stake: Escape from the review", stake_form,
       {{"Return", main_window, opens_review}, {"Escape", the_review, [&] { return stake_amount(); }}}},
      {"stake: Ctrl+L from the review", stake_form,
       {{"Return", main_window, opens_review}, {"ctrl+l", the_review, [&] { return lock_field(); }}}},
  });
}

// What a screen reader reports as focused and what a person sees: GTK
// reports a password field focused while its text part has the focus, and
// draws the ring while the window shows where the keyboard is.
bool focused_for_a_screen_reader(GtkWidget* field) {
  GtkWidget* text = find(field, [](GtkWidget* w) { return GTK_IS_TEXT(w); });
  GtkRoot* root = gtk_widget_get_root(field);
  return text && gtk_widget_has_focus(text) && GTK_IS_WINDOW(root) && gtk_window_is_active(GTK_WINDOW(root)) &&
         gtk_window_get_focus_visible(GTK_WINDOW(root)) &&
         (gtk_widget_get_state_flags(text) & GTK_STATE_FLAG_FOCUS_VISIBLE) != 0;
}

// Ctrl+L from an open list (the header's network list, the Send page's
// asset list), opened with the pointer or from the keyboard, leaves the lock
// page's field focused as from any page: for a screen reader, with its ring.
TEST_F(FormFocus, CtrlLFromAnOpenListFocusesTheLockFieldForAScreenReader) {
  const auto cluster_list = [&] { return GTK_WIDGET(shell_widgets().cluster_selector.get()); };
  const auto asset_list = [&] {
    show("send");
    return find(page("send"), [](GtkWidget* w) { return GTK_IS_DROP_DOWN(w); });
  };
  const auto with_pointer = [](GtkWidget* toggle) { ASSERT_EQ(click_with_pointer(toggle), ""); };
  const auto from_keys = [&](GtkWidget* toggle) {
    gtk_widget_grab_focus(toggle);
    ASSERT_EQ(press_key(window_.get(), "space"), "");
  };
  struct Case {
    const char* what;
    std::function<GtkWidget*()> drop_down;  // null: Ctrl+L from the page itself
    std::function<void(GtkWidget*)> open;
  } cases[] = {
      {"the header's network list, opened with the pointer", cluster_list, with_pointer},
      {"the header's network list, opened from the keyboard", cluster_list, from_keys},
      {"the Send page's asset list, opened with the pointer", asset_list, with_pointer},
      {"the dashboard, no list open", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlocked();
    show("dashboard");
    // The window has the keyboard, as a person's window does.
    ASSERT_EQ(press_key(window_.get(), "shift"), "");
    if (c.drop_down) {
      GtkWidget* drop_down = c.drop_down();
      ASSERT_NE(drop_down, nullptr);
      GtkWidget* toggle = find(drop_down, [](GtkWidget* w) { return GTK_IS_TOGGLE_BUTTON(w); });
      GtkWidget* list = find(drop_down, [](GtkWidget* w) { return GTK_IS_POPOVER(w); });
      ASSERT_TRUE(toggle && list);
      c.open(toggle);
      ASSERT_TRUE(iterate_until([&] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.get()));
        return gtk_widget_get_mapped(list) && focus && gtk_widget_is_ancestor(focus, list);
      }));
      // Into the list, which has the keyboard now.
      auto pressed = tarn_test::run_process({"xdotool", "key", "--clearmodifiers", "ctrl+l"});
      ASSERT_EQ(pressed.status, 0) << pressed.err;
      EXPECT_TRUE(iterate_until([&] { return !gtk_widget_get_mapped(list); }));
    } else {
      ASSERT_EQ(press_key(window_.get(), "ctrl+l"), "");
    }
    ASSERT_TRUE(iterate_until([&] { return outer_page() == "lock"; }));
    EXPECT_TRUE(iterate_until([&] { return focused_for_a_screen_reader(lock_field()); }));
    save_shot(window_.get(), std::string("lock-focused-after-") + (c.drop_down ? "list" : "page"));
  }
}

// Enter in a page's first field goes on to the next one, as Tab does, and
// nothing is refused there before it is reached.
TEST_F(FormFocus, EnterInAPagesFirstFieldGoesOnToTheNext) {
  const std::string payee = chain_.keypair();
  const auto main_window = [&] { return window_.get(); };
  const auto at = [&](const char* name, const char* placeholder) {
    return [this, name, placeholder] { return entry_with_placeholder(page(name), placeholder); };
  };
  const auto page_of = [&](const char* name) { return [this, name] { return page(name); }; };
  run({
      {"send: the destination goes on to the amount",
       [&] { return filled("send", {{at("send", "Destination address")(), payee}}); },
       {{"Return", main_window, [&] { return send_amount(); }}}, false, page_of("send")},
      {"stake: the validator goes on to the amount",
       [&] { return filled("staking", {{at("staking", "Validator vote address")(), vote_}}); },
       {{"Return", main_window, [&] { return stake_amount(); }}}, false, page_of("staking")},
      {"address book: the name goes on to the address",
       [&] { return filled("addressbook", {{at("addressbook", "Name")(), "Alice"}}); },
       {{"Return", main_window, at("addressbook", "Solana address")}}, false, page_of("addressbook")},
  });
  EXPECT_TRUE(context().state->contacts.contacts.empty()) << "Enter in the name added a contact";
}

}  // namespace
}  // namespace tarn_vault
