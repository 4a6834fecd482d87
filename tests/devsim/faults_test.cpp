/*
 * Checks the fault decisions of TFaultShaper without sockets or clocks: whether an incoming
 * datagram is taken in, and at which delays an answer goes out. An outgoing result holds one delay
 * in milliseconds for each copy, so an empty result means the answer is lost. Each shaper gets a
 * seed, and the percentages are 0 or 100 except in the seed test, where a fixed seed makes the
 * losses repeatable.
 */
#include "faults.h"

#include <gtest/gtest.h>

namespace zarvik::devsim {
namespace {

std::vector<bool> Drops(TFaults faults, std::uint64_t seed, int count) {
  TFaultShaper shaper(std::move(faults), seed);
  std::vector<bool> accepted;
  for (int i = 0; i < count; ++i) {
    accepted.push_back(shaper.AcceptIncoming());
  }
  return accepted;
}

TEST(FaultShaperTest, SameSeedRepeatsTheSameLosses) {
  TFaults faults;
  faults.DropInPercent = 30;
  EXPECT_EQ(Drops(faults, 7, 200), Drops(faults, 7, 200));
  EXPECT_NE(Drops(faults, 7, 200), Drops(faults, 8, 200));
  auto accepted = Drops(faults, 7, 1000);
  auto kept = std::count(accepted.begin(), accepted.end(), true);
  // With 30 percent dropped, about 700 of 1000 should stay. The bounds leave 100 either way, and
  // the fixed seed gives the same count on each run.
  EXPECT_GT(kept, 600);
  EXPECT_LT(kept, 800);
}

TEST(FaultShaperTest, NoFaultsChangeNothing) {
  TFaultShaper shaper({}, 1);
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(shaper.AcceptIncoming());
    EXPECT_EQ(shaper.ShapeOutgoing(), TSendDelays{0});
  }
}

// Certain faults, with the copies and delays each answer gets.
TEST(FaultShaperTest, OutgoingFaults) {
  struct TCase {
    const char* What;
    TFaults Faults;
    TSendDelays Expected;
  };
  auto make = [](auto change) {
    TFaults faults;
    change(faults);
    return faults;
  };
  const TCase cases[] = {
      {"all lost", make([](TFaults& f) { f.DropOutPercent = 100; }), {}},
      {"all doubled", make([](TFaults& f) { f.DuplicatePercent = 100; }), {0, 0}},
      {"delayed", make([](TFaults& f) { f.DelayMilliseconds = 20; }), {20}},
      {"copied later",
       make([](TFaults& f) {
         f.DuplicatePercent = 100;
         f.DuplicateMilliseconds = 300;
       }),
       {0, 300}},
      {"copied later than the delayed first",
       make([](TFaults& f) {
         f.DelayMilliseconds = 20;
         f.DuplicatePercent = 100;
         f.DuplicateMilliseconds = 300;
       }),
       {20, 320}},
      {"late on top of the delay",
       make([](TFaults& f) {
         f.DelayMilliseconds = 20;
         f.LatePercent = 100;
         f.LateMilliseconds = 4000;
       }),
       {4020}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    TFaultShaper shaper(test.Faults, 3);
    EXPECT_EQ(shaper.ShapeOutgoing(), test.Expected);
  }
}

TEST(FaultShaperTest, SilentAfterAnswersExactlyThatManyDatagrams) {
  TFaults faults;
  faults.SilentAfter = 2;
  TFaultShaper shaper(faults, 1);
  // A round is one datagram taken in and one answer shaped, so two rounds use up SilentAfter = 2
  // and the third is refused both ways.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(shaper.AcceptIncoming());
    EXPECT_FALSE(shaper.ShapeOutgoing().empty());
  }
  EXPECT_FALSE(shaper.AcceptIncoming());
  EXPECT_TRUE(shaper.ShapeOutgoing().empty());
  EXPECT_TRUE(shaper.Silent());
}

// Zero is a real limit here, unlike the unset default, with which a hundred rounds pass in
// NoFaultsChangeNothing.
TEST(FaultShaperTest, SilentAfterZeroSendsNothingAtAll) {
  TFaults faults;
  faults.SilentAfter = 0;
  TFaultShaper shaper(faults, 1);
  EXPECT_TRUE(shaper.ShapeOutgoing().empty());
  EXPECT_FALSE(shaper.AcceptIncoming());
}

}  // namespace
}  // namespace zarvik::devsim
