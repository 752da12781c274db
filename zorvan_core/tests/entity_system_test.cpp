// Entities as trees: the record and its child index, and the traversals' visiting order, skipping, flags,
// render-target and camera inheritance, logged failures and stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <vxk/src/graphics/render_target_texture2d.hpp>

#include "app_context/app_context.hpp"
#include "entity_system/entity_system.hpp"
#include "support/log_capture.hpp"

namespace zorvan_core::entity_system {
namespace {

using app_context::AppContext;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

/// The calls of every probe in one tree, in order ("update:P").
using Journal = std::vector<std::string>;

// A recording entity: each traversal call is written to the journal before anything else happens,
// so the journal shows the true call order across the whole tree. The journal is shared with the
// fixture and the other probes.
class Probe final : public Entity {
 public:
  Probe(std::string name, std::shared_ptr<Journal> journal) : name_(std::move(name)), journal_(std::move(journal)) {}

  const EntityBase& base() const override { return base_; }
  EntityBase& base_mut() override { return base_; }
  // The journal entry comes before the forced failure, so a failed activation still shows up in
  // the journal; the test of failed activation counts on that.
  vxk::Result<void> activate(AppContext&, RenderTargetWeak target) override {
    journal_->push_back("activate:" + name_);
    last_target = target;
    if (fail_activate) return vxk::fail("起動できません");
    return {};
  }
  vxk::Result<void> deactivate(AppContext&) override {
    journal_->push_back("deactivate:" + name_);
    return {};
  }
  // The hook runs in the middle of a pass and gets the probe itself, so a test can change the
  // child records while the traversal is under way.
  vxk::Result<void> update(AppContext&, RenderTargetWeak target) override {
    journal_->push_back("update:" + name_);
    last_target = target;
    if (on_update) on_update(*this);
    return {};
  }
  vxk::Result<void> draw(AppContext&, RenderTargetWeak target, const std::optional<Camera>& camera) override {
    journal_->push_back("draw:" + name_);
    last_target = target;
    last_camera = camera;
    return {};
  }
  bool is_disposed() const override { return disposed_; }
  // Children go first, through their weak references, so each must still be alive here. A child
  // registered twice would be disposed twice and stop at its own check.
  void dispose() override {
    if (disposed_) vxk::panic_disposed();
    for (auto& child : base_.children) vxk::upgrade_weak_or_panic(child.entity)->lock()->dispose();
    disposed_ = true;
  }

  bool fail_activate = false;
  std::function<void(Probe&)> on_update;
  // Overwritten by activate, update and draw alike, so it shows the target of the latest call
  // only. Being weak, it keeps no render target alive.
  RenderTargetWeak last_target;
  std::optional<Camera> last_camera;

 private:
  std::string name_;
  std::shared_ptr<Journal> journal_;
  EntityBase base_;
  bool disposed_ = false;
};

using ProbeCell = std::shared_ptr<EntityCell<Probe>>;

// Child records refer to entities weakly, so a test must hold every probe in a variable of its own
// for as long as it traverses the tree.
class TreeTest : public ::testing::Test {
 protected:
  ProbeCell probe(const std::string& name) { return make_entity<Probe>(name, journal_); }

  /// Registers `child` under `parent` with the given order keys.
  static void add(const ProbeCell& parent, const ProbeCell& child, double update_order, double draw_order,
                  bool enabled = true) {
    // The record is made before the parent is locked; the parent's guard then lives only for the
    // one add_child statement.
    auto record = EntityChild::new_(child, update_order, draw_order, enabled);
    parent->lock_typed()->base_mut().add_child(std::move(record));
  }

  /// The journal's entries of one kind ("draw"), names only.
  std::vector<std::string> calls(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& entry : *journal_) {
      // The colon and the match at the start keep kinds apart: "activate" does not pick up
      // "deactivate:P". For "draw:P" the cut is at 4 + 1 = 5, which leaves "P".
      if (entry.starts_with(kind + ":")) out.push_back(entry.substr(kind.size() + 1));
    }
    return out;
  }

  AppContext context_;
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
};

// --- the record ---

TEST(EntityBaseTest, NewRecordAndIndex) {
  EntityBase a;
  EntityBase b;
  EXPECT_TRUE(a.children.empty());
  EXPECT_FALSE(a.active);
  EXPECT_EQ(a.animation_speed, 1.0f);
  EXPECT_FALSE(a.camera.has_value());
  EXPECT_EQ(a.render_target, nullptr);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.find_child_by_id(b.id), nullptr);
}

TEST_F(TreeTest, AddChildIndexesTheLaterRecord) {
  auto parent = probe("P");
  auto a = probe("A");
  auto b = probe("B");
  add(parent, a, 0.0, 0.0);
  add(parent, b, 0.0, 0.0);
  add(parent, a, 1.0, 1.0);
  auto guard = parent->lock_typed();
  EntityBase& base = guard->base_mut();
  const EntityId b_id = b->lock_typed()->base().id;
  ASSERT_EQ(base.children_list().size(), 3u);
  EXPECT_EQ(base.children_list()[1]->id, b_id);
  // Compared by address: the lookup must hand out the record inside the list, not a copy, or
  // changes made through it would be lost.
  EXPECT_EQ(base.find_child_by_id(b_id), &base.children[1]);
  // The same child twice: both records stay, the index names the later one.
  EXPECT_EQ(base.child_mut(a), &base.children[2]);
  // Three records but two distinct children, so the second registration of A replaced its index
  // entry instead of adding one.
  EXPECT_EQ(base.child_index.size(), 2u);
}

TEST_F(TreeTest, SetChildEnabledOnAStrangerChangesNothing) {
  auto parent = probe("P");
  auto a = probe("A");
  add(parent, a, 0.0, 0.0);
  auto guard = parent->lock_typed();
  guard->base_mut().set_child_enabled(probe("X"), false);
  EXPECT_TRUE(guard->base().children[0].enabled);
  guard->base_mut().set_child_enabled(a, false);
  EXPECT_FALSE(guard->base().children[0].enabled);
}

TEST(EntityBaseTest, SetRenderTargetReleasesTheOldOne) {
  EntityBase base;
  auto target = std::make_shared<vxk::graphics::RenderTargetTexture2D>();
  std::weak_ptr<vxk::graphics::RenderTargetTexture2D> weak = target;
  // The pointer is moved in, leaving the record as the only owner. The weak reference can
  // therefore expire only if the next call really lets the target go.
  base.set_render_target(std::move(target));
  base.set_render_target(nullptr);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(base.render_target, nullptr);
}

TEST_F(TreeTest, ChildOfAReleasedEntityStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EntityWeak gone;
  {
    auto child = probe("C");
    // Only a weak reference leaves the block; the probe dies with its last strong one, and making
    // a record from it must stop at once, not in a later traversal.
    gone = child;
  }
  EXPECT_DEATH(EntityChild::new_(gone, 0.0, 0.0, true), HasSubstr("バグ: 弱参照が既に外れているぞ！"));
}

// --- traversals ---

TEST_F(TreeTest, LeafVisitsOnlyItself) {
  auto leaf = probe("L");
  EntitySystem::activate(context_, *leaf, {});
  EntitySystem::update(context_, *leaf, {});
  EntitySystem::draw(context_, *leaf, {}, std::nullopt);
  EXPECT_THAT(*journal_, ElementsAre("activate:L", "update:L", "draw:L"));
}

TEST_F(TreeTest, VisitingOrderFollowsTheTotalOrderOfKeys) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double key;
  };
  // Registered out of order; equal keys (the two 10.0) keep registration order.
  const Case cases[] = {{"ten_a", 10.0}, {"neg_one", -1.0},  {"zero", 0.0},     {"nan", nan}, {"neg_inf", -inf},
                        {"ten_b", 10.0}, {"neg_zero", -0.0}, {"neg_nan", -nan}, {"inf", inf}, {"neg_999", -999.0}};
  auto parent = probe("P");
  // Holds the strong references; without it each probe would be gone after its loop step and the
  // traversal would stop.
  std::vector<ProbeCell> children;
  for (const auto& c : cases) {
    children.push_back(probe(c.name));
    // The same key serves for update and draw, so one expected list checks both passes.
    add(parent, children.back(), c.key, c.key);
  }
  EntitySystem::activate(context_, *parent, {});
  // The parent takes its own place among its children: keys up to and including 0.0 come before
  // it, greater ones after. Negative NaN sorts below negative infinity and positive NaN above
  // infinity, so even these keys have a fixed place.
  const std::vector<std::string> expected = {"neg_nan", "neg_inf", "neg_999", "neg_one", "neg_zero", "zero",
                                             "P",       "ten_a",   "ten_b",   "inf",     "nan"};
  // The second pass shows that a traversal leaves the order intact for the next one, equal keys
  // included.
  for (int pass = 0; pass < 2; ++pass) {
    journal_->clear();
    EntitySystem::update(context_, *parent, {});
    EntitySystem::draw(context_, *parent, {}, std::nullopt);
    EXPECT_EQ(calls("update"), expected);
    EXPECT_EQ(calls("draw"), expected);
  }
}

TEST_F(TreeTest, DrawOrderOfTheThreeChildExample) {
  auto p = probe("P");
  auto a = probe("A");
  auto b = probe("B");
  auto c = probe("C");
  // A key of exactly 0.0 still draws before the parent, so C lies beneath P while A, at 10.0, lies
  // on top. The update keys are all equal and play no part.
  add(p, a, 0.0, 10.0);
  add(p, b, 0.0, -1.0);
  add(p, c, 0.0, 0.0);
  EntitySystem::activate(context_, *p, {});
  journal_->clear();
  EntitySystem::draw(context_, *p, {}, std::nullopt);
  EXPECT_EQ(calls("draw"), (std::vector<std::string>{"B", "C", "P", "A"}));
}

// Activation and deactivation ignore the enabled flag and go children first. Update and draw skip
// D together with G, although G's own record is enabled.
TEST_F(TreeTest, DisabledSubtreeIsActivatedButNeverUpdatedOrDrawn) {
  auto p = probe("P");
  auto d = probe("D");
  auto g = probe("G");
  add(p, d, 0.0, 0.0, false);
  add(d, g, 0.0, 0.0);
  EntitySystem::activate(context_, *p, {});
  EntitySystem::update(context_, *p, {});
  EntitySystem::draw(context_, *p, {}, std::nullopt);
  EntitySystem::deactivate(context_, *p);
  EXPECT_THAT(*journal_, ElementsAre("activate:G", "activate:D", "activate:P", "update:P", "draw:P", "deactivate:G",
                                     "deactivate:D", "deactivate:P"));
  EXPECT_FALSE(d->lock_typed()->base().active);
}

TEST_F(TreeTest, ChangesDuringAPassFollowTheListOfThatPass) {
  auto p = probe("P");
  auto late = probe("late");    // after P, disabled by P's update: still visited in this pass
  auto early = probe("early");  // disabled; enabled by P's update: first visited in the next pass
  auto gone = probe("gone");    // after P, its record dropped by P's update: not visited
  add(p, late, 1.0, 1.0);
  add(p, early, -1.0, -1.0, false);
  add(p, gone, 2.0, 2.0);
  // The enabled children are picked before P's update runs, so switching the flags there takes
  // effect one pass later. A dropped record is different: it is missed in the same pass.
  p->lock_typed()->on_update = [&](Probe& self) {
    self.base_mut().set_child_enabled(late, false);
    self.base_mut().set_child_enabled(early, true);
    // The test still holds the entity, so it is skipped because its record is missing, not because
    // it was released. It was registered last, so erasing it shifts no other record.
    std::erase_if(self.base_mut().children, [&](const EntityChild& c) { return c.entity.lock() == gone; });
  };
  EntitySystem::activate(context_, *p, {});
  journal_->clear();
  EntitySystem::update(context_, *p, {});
  EXPECT_EQ(calls("update"), (std::vector<std::string>{"P", "late"}));
  journal_->clear();
  EntitySystem::update(context_, *p, {});
  EXPECT_EQ(calls("update"), (std::vector<std::string>{"early", "P"}));
}

TEST_F(TreeTest, FailedActivationIsLoggedAndTheTreeStillActivates) {
  test::LogCapture log;
  auto p = probe("P");
  auto a = probe("A");
  auto b = probe("B");
  add(p, a, 0.0, 0.0);
  add(p, b, 0.0, 0.0);
  a->lock_typed()->fail_activate = true;
  EntitySystem::activate(context_, *p, {});
  EXPECT_THAT(*journal_, ElementsAre("activate:A", "activate:B", "activate:P"));
  // A is marked active despite its failure; otherwise the next update of the tree would stop on an
  // inactive entity.
  for (const auto& e : {p, a, b}) EXPECT_TRUE(e->lock_typed()->base().active);
  EXPECT_THAT(log.text(), HasSubstr("error エンティティの活性化に失敗しました。起動できません"));
}

// Unlike a second activation, which stops the program, a second deactivation returns without
// calling the entity.
TEST_F(TreeTest, DeactivatingTwiceDoesNothingTheSecondTime) {
  auto p = probe("P");
  EntitySystem::activate(context_, *p, {});
  EntitySystem::deactivate(context_, *p);
  EntitySystem::deactivate(context_, *p);
  EXPECT_EQ(calls("deactivate").size(), 1u);
  // And it may be activated again.
  EntitySystem::activate(context_, *p, {});
  EXPECT_EQ(calls("activate").size(), 2u);
}

TEST_F(TreeTest, BrokenInvariantsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto p = probe("P");
  EXPECT_DEATH(
      {
        EntitySystem::activate(context_, *p, {});
        EntitySystem::activate(context_, *p, {});
      },
      HasSubstr("バグ: 活性化状態でactivate()が呼び出されたぞ！"));
  // The activations above ran only in the death test's child process, so in this process P is
  // still inactive.
  EXPECT_DEATH(EntitySystem::update(context_, *p, {}), HasSubstr("バグ: 非活性化状態でupdate()が呼び出されたぞ！"));
  EXPECT_DEATH(EntitySystem::draw(context_, *p, {}, std::nullopt),
               HasSubstr("バグ: 非活性化状態でdraw()が呼び出されたぞ！"));

  // An enabled child added to an active parent was never activated.
  EntitySystem::activate(context_, *p, {});
  auto late = probe("late");
  // Adding a record does not activate the child, even under an active parent; whoever adds one
  // later must activate it before the next pass or add it disabled.
  add(p, late, 0.0, 0.0);
  EXPECT_DEATH(EntitySystem::update(context_, *p, {}), HasSubstr("バグ: 非活性化状態でupdate()が呼び出されたぞ！"));
  EXPECT_DEATH(EntitySystem::draw(context_, *p, {}, std::nullopt),
               HasSubstr("バグ: 非活性化状態でdraw()が呼び出されたぞ！"));
}

TEST_F(TreeTest, AReleasedChildStopsTheNextTraversal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto p = probe("P");
  auto c = probe("C");
  add(p, c, 0.0, 0.0);
  EntitySystem::activate(context_, *p, {});
  // Drops the last strong reference while P's record stays, so the next pass meets a dead
  // reference and stops instead of skipping it.
  c.reset();
  EXPECT_DEATH(EntitySystem::update(context_, *p, {}), HasSubstr("バグ: 弱参照が既に外れているぞ！"));
}

TEST_F(TreeTest, RenderTargetAndCameraPassDownTheSubtree) {
  using vxk::graphics::RenderTargetTexture2D;
  auto root_target = std::make_shared<RenderTargetTexture2D>();
  auto own_target = std::make_shared<RenderTargetTexture2D>();
  auto deeper_target = std::make_shared<RenderTargetTexture2D>();
  auto root = probe("R");
  auto p = probe("P");
  auto sibling = probe("S");
  auto c = probe("C");
  auto g = probe("G");
  add(root, p, 0.0, 0.0);
  // The sibling has the same key as P and is visited after it, so it would reveal P's target or
  // camera leaking out of P's subtree.
  add(root, sibling, 0.0, 0.0);
  add(p, c, 0.0, 0.0);
  add(c, g, 0.0, 0.0);
  Camera camera;
  camera.field_of_view = 45.0f;
  {
    auto guard = p->lock_typed();
    guard->base_mut().set_render_target(own_target);
    guard->base_mut().camera = camera;
  }
  // G replaces only the target. It sets no camera, so it must still receive P's, handed down
  // through C.
  g->lock_typed()->base_mut().set_render_target(deeper_target);

  EntitySystem::activate(context_, *root, root_target);
  EntitySystem::draw(context_, *root, root_target, std::nullopt);
  auto target_of = [](const ProbeCell& e) { return e->lock_typed()->last_target.lock(); };
  auto camera_of = [](const ProbeCell& e) { return e->lock_typed()->last_camera; };
  EXPECT_EQ(target_of(root), root_target);
  EXPECT_EQ(target_of(sibling), root_target);
  EXPECT_EQ(target_of(p), own_target);
  EXPECT_EQ(target_of(c), own_target);
  EXPECT_EQ(target_of(g), deeper_target);
  EXPECT_FALSE(camera_of(root).has_value());
  EXPECT_FALSE(camera_of(sibling).has_value());
  for (const auto& e : {p, c, g}) {
    ASSERT_TRUE(camera_of(e).has_value());
    EXPECT_EQ(camera_of(e)->field_of_view, 45.0f);
  }
}

// A plain < calls the two zeros equal and is false for every comparison with NaN, which would give
// a sort no consistent order. Here the sign decides: -0.0 is below 0.0, and a NaN goes to the end
// its sign points to.
TEST(TotalOrderTest, SignedZerosAndNaNs) {
  EXPECT_TRUE(total_order_less(-0.0, 0.0));
  EXPECT_FALSE(total_order_less(0.0, -0.0));
  EXPECT_TRUE(total_order_less(-std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(total_order_less(std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()));
  // Equal values must not be less than each other; sorting requires it, and children with equal
  // keys keep their registration order through it.
  EXPECT_FALSE(total_order_less(1.0, 1.0));
}

}  // namespace
}  // namespace zorvan_core::entity_system
