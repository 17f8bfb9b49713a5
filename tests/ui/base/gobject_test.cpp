// References and handlers of GObjects: every reference taken is dropped, and
// a handler's captures go exactly when the handler does.
#include "ui/base/gobject.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

using tarn_vault::gtk::Connection;
using tarn_vault::gtk::Ref;

// Reads the public counter directly, so the object must still be alive: a test that checks the
// count after its Refs are gone needs a reference of its own.
guint refcount(gpointer obj) { return G_OBJECT(obj)->ref_count; }

TEST(GObjectRef, CopiesTakeReferencesAndEveryOneIsDropped) {
  GObject* raw = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_ref(raw);  // the test's own, to watch the count
  {
    // adopt takes over the reference from g_object_new without adding one: 2 is that one plus the
    // test's.
    auto a = Ref<GObject>::adopt(raw);
    EXPECT_EQ(refcount(raw), 2u);
    Ref<GObject> b = a;
    EXPECT_EQ(refcount(raw), 3u);
    Ref<GObject> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(refcount(raw), 3u);
    // Both sides already hold the same object, so one reference is taken and one dropped: the
    // test's, a's and c's remain.
    c = a;
    EXPECT_EQ(refcount(raw), 3u);
    // Unlike adopt, share adds a reference and leaves the caller's alone.
    auto d = Ref<GObject>::share(raw);
    EXPECT_EQ(refcount(raw), 4u);
    d.reset();
    EXPECT_EQ(refcount(raw), 3u);
  }
  EXPECT_EQ(refcount(raw), 1u);
  g_object_unref(raw);
}

TEST(GObjectRef, AFloatingObjectIsSunkNotLeaked) {
  GObject* floating = G_OBJECT(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
  ASSERT_TRUE(g_object_is_floating(floating));
  GWeakRef weak;
  // A weak reference does not raise the count, so it can show whether the object was finalized.
  g_weak_ref_init(&weak, floating);
  {
    // Sinking turns the floating reference into the owned one, so the count stays at 1. Adding a
    // reference without sinking would leave 2 and leak the object.
    auto r = Ref<GObject>::adopt(floating);
    EXPECT_FALSE(g_object_is_floating(floating));
    EXPECT_EQ(refcount(floating), 1u);
  }
  EXPECT_EQ(g_weak_ref_get(&weak), nullptr);
  g_weak_ref_clear(&weak);
}

TEST(GObjectConnect, CapturesLiveExactlyAsLongAsTheHandler) {
  // "notify" is a signal every GObject has: (GObject*, GParamSpec*).
  auto captured = std::make_shared<int>(0);
  GObject* obj = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  tarn_vault::gtk::connect(obj, "notify", [captured](GObject*, GParamSpec*) { ++*captured; });
  // One owner is the local variable, the other the copy inside the handler.
  EXPECT_EQ(captured.use_count(), 2);
  g_signal_emit_by_name(obj, "notify", nullptr);
  EXPECT_EQ(*captured, 1);
  g_object_unref(obj);
  EXPECT_EQ(captured.use_count(), 1);
}

TEST(GObjectConnect, AGuardDisconnectsAndOutlivingTheObjectIsHarmless) {
  auto captured = std::make_shared<int>(0);
  GObject* obj = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  {
    Connection guard = tarn_vault::gtk::scoped_connect(obj, "notify", [captured](GObject*, GParamSpec*) { ++*captured; });
    Connection moved = std::move(guard);
    // A moved-from guard must no longer count as connected, or two guards would own one handler.
    EXPECT_FALSE(guard.connected());
    g_signal_emit_by_name(obj, "notify", nullptr);
    EXPECT_EQ(*captured, 1);
  }
  EXPECT_EQ(captured.use_count(), 1);
  // The object is still alive here, so the unchanged count shows that the handler is gone.
  g_signal_emit_by_name(obj, "notify", nullptr);
  EXPECT_EQ(*captured, 1);

  Connection late = tarn_vault::gtk::scoped_connect(obj, "notify", [captured](GObject*, GParamSpec*) { ++*captured; });
  g_object_unref(obj);  // the object goes first
  EXPECT_EQ(captured.use_count(), 1);
  // The handler went with the object, so this must neither touch the freed object nor fail.
  late.disconnect();
  EXPECT_FALSE(late.connected());
}

}  // namespace
