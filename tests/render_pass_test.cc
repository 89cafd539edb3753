// The render pass on an embedded instance: the thread tables, which rows each thread count
// renders, the stride, the stop flag, starts that fail, and one thread against many.
#include "src/render_pass.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "src/render_worker.h"
#include "tests/support/instance_probe.h"
#include "tests/support/render_fixture.h"

namespace vormalin {
namespace {

// --- A thread starter that records every start and can refuse chosen slots.

struct Start {
  void* (*routine)(void*);
  void* argument;
  int32_t slot;
  // Copied when the thread is started, because the entry's own pointer is null again once the pass
  // has ended.
  const RenderProgram* program;
};

struct StarterScript {
  std::set<int32_t> refused_slots;
  std::vector<Start> starts;
};

// A starter receives only the handle, the routine and the argument, so it has to find its script
// here. ScopedStarter sets and clears it.
StarterScript* g_script = nullptr;

int ScriptedStart(pthread_t* thread, void* (*routine)(void*), void* argument) {
  const WorkerArgument& handed = *static_cast<WorkerArgument*>(argument);
  // Recorded before the refusal is decided, so starts holds refused slots too and its size is the
  // number of attempts.
  g_script->starts.push_back({routine, argument, handed.index, handed.program});
  if (g_script->refused_slots.count(handed.index)) {
    // What a failed pthread_create leaves in the handle is unspecified.
    std::memset(static_cast<void*>(thread), 0x5a, sizeof *thread);
    return EAGAIN;
  }
  return pthread_create(thread, nullptr, routine, argument);
}

// Installs a starter for one scope and puts the previous one back. Declare it after its script, so
// that it is destroyed first and the script outlives every use.
class ScopedStarter {
 public:
  explicit ScopedStarter(StarterScript* script, ThreadStarter starter = &ScriptedStart) {
    g_script = script;
    previous_ = SetThreadStarterForTesting(starter);
  }
  ~ScopedStarter() {
    SetThreadStarterForTesting(previous_);
    g_script = nullptr;
  }

 private:
  ThreadStarter previous_;
};

const Formula kStripes{3, {{6, 0, 1, 1}, {1, 1, 0, 2}, {7, 2, 1, 0}, {6, 0, 2, 0}}};

class PassTest : public ::testing::Test {
 protected:
  // The browser options have to be known here, as the embedded instance is built with them before
  // any test body runs.
  explicit PassTest(browser::Options options = browser::Options()) : embedded_(options) {}

  VormalinInstance& instance() { return embedded_.instance(); }
  std::vector<WorkerArgument>& args() { return InstanceProbe::worker_args(instance()); }
  std::vector<pthread_t>& threads() { return InstanceProbe::worker_threads(instance()); }

  // Every entry {the instance, its own slot}.
  void ExpectFilledEntries() {
    for (size_t i = 0; i < args().size(); ++i) {
      EXPECT_EQ(args()[i].instance, &instance()) << i;
      EXPECT_EQ(args()[i].index, static_cast<int32_t>(i));
    }
  }

  // Rows below rendered_rows as the formula draws them in a whole-image render, the rest untouched
  // (the padding of every row included).
  void ExpectRows(const Formula& formula, int32_t width, int32_t height, int32_t rendered_rows) {
    const int32_t stride = embedded_.stride();
    // A pixel takes 4 bytes and the rest of the stride is padding. Giving the reference canvas the
    // same padding makes row offsets equal in both buffers: at width 13 a stride of 64 leaves 12
    // bytes.
    Canvas expected(width, height, stride - 4 * width);
    RenderWhole(expected, formula);
    const std::vector<uint8_t> actual = embedded_.ImageBytes();
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = actual.data() + static_cast<size_t>(y) * stride;
      if (y < rendered_rows) {
        // Compares the full stride, so a worker that wrote into the padding fails even when its
        // pixels are right.
        EXPECT_EQ(
            std::memcmp(row, expected.bytes().data() + static_cast<size_t>(y) * stride, stride), 0)
            << "row " << y << " should be rendered";
      } else {
        EXPECT_EQ(std::vector<uint8_t>(row, row + stride),
                  std::vector<uint8_t>(stride, Canvas::kFill))
            << "row " << y << " should keep its content";
      }
    }
  }

  EmbeddedInstance embedded_;
};

// --- The tables.

TEST_F(PassTest, ShrinkingKeepsTheFirstEntriesAndTheNextPassStartsThatMany) {
  embedded_.MakeImage(8, 16);
  embedded_.Load(kStripes);
  instance().SetThreadCount(8);
  instance().Render();
  // A copy, since SetThreadCount resizes the table that threads() refers to.
  const std::vector<pthread_t> handles = threads();

  instance().SetThreadCount(2);
  ASSERT_EQ(args().size(), 2u);
  ASSERT_EQ(threads().size(), 2u);
  EXPECT_TRUE(pthread_equal(threads()[0], handles[0]) && pthread_equal(threads()[1], handles[1]));
  ExpectFilledEntries();

  StarterScript script;
  // Installed after the first pass, so the script records the second pass alone and its starts can
  // be counted from zero.
  ScopedStarter starter(&script);
  instance().Render();
  ASSERT_EQ(script.starts.size(), 2u);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(script.starts[i].routine, &RenderWorker);
    // Each worker gets the address of its own table entry, not of a copy. The table therefore must
    // not be resized while workers run.
    EXPECT_EQ(script.starts[i].argument, &args()[i]);
    EXPECT_EQ(script.starts[i].slot, i);
  }
  ExpectRows(kStripes, 8, 16, 16);
}

TEST_F(PassTest, GrowingAppendsEmptyEntriesThatTheNextPassFills) {
  embedded_.MakeImage(8, 16);
  embedded_.Load(kStripes);
  instance().SetThreadCount(2);
  instance().Render();
  const std::vector<pthread_t> handles = threads();

  instance().SetThreadCount(8);
  ASSERT_EQ(args().size(), 8u);
  ASSERT_EQ(threads().size(), 8u);
  // The two entries of the earlier pass survive the growth, including their old handles.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(args()[i].instance, &instance());
    EXPECT_EQ(args()[i].index, static_cast<int32_t>(i));
    EXPECT_TRUE(pthread_equal(threads()[i], handles[i]));
  }
  // New entries carry a null instance, slot -1 and a default handle until the next pass fills them
  // in.
  for (size_t i = 2; i < 8; ++i) {
    EXPECT_EQ(args()[i].instance, nullptr);
    EXPECT_EQ(args()[i].index, -1);
    EXPECT_TRUE(pthread_equal(threads()[i], pthread_t()));
  }

  StarterScript script;
  ScopedStarter starter(&script);
  instance().Render();
  ASSERT_EQ(script.starts.size(), 8u);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(script.starts[i].slot, i);
  ExpectFilledEntries();
  ExpectRows(kStripes, 8, 16, 16);
}

TEST_F(PassTest, ANegativeCountIsRefusedAndChangesNothing) {
  EXPECT_THROW(instance().SetThreadCount(-1), std::invalid_argument);
  // Four is the table size before any successful SetThreadCount, so a refused call has to leave
  // both tables at that size.
  EXPECT_EQ(args().size(), 4u);
  EXPECT_EQ(threads().size(), 4u);
}

// --- Thread counts and the rows they render.

struct CountCase {
  int32_t threads;
  int32_t height;
  int32_t row_padding;
  // The division is an integer one, so leftover rows belong to no band: 4 threads over 10 rows
  // give 4 * 2 = 8, and 60 threads over 50 rows give 60 * 0 = 0.
  int32_t rendered_rows;  // threads * (height / threads)
};

class ThreadCountTest : public PassTest, public ::testing::WithParamInterface<CountCase> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so GetParam can be used here.
  // OptionsFor is static because it runs before the base class exists.
  ThreadCountTest() : PassTest(OptionsFor(GetParam())) {}
  static browser::Options OptionsFor(const CountCase& c) {
    browser::Options options;
    options.image_row_padding = c.row_padding;
    return options;
  }
};

TEST_P(ThreadCountTest, StartsOneWorkerPerSlotAndRendersTheirBands) {
  const CountCase& c = GetParam();
  embedded_.MakeImage(13, c.height);
  embedded_.Load(kStripes);
  instance().SetThreadCount(c.threads);
  StarterScript script;
  ScopedStarter starter(&script);
  instance().Render();
  // One start is expected for each slot even when its band is empty: 60 threads over 50 rows start
  // 60 workers that draw nothing.
  EXPECT_EQ(script.starts.size(), static_cast<size_t>(c.threads));
  ExpectFilledEntries();
  ExpectRows(kStripes, 13, c.height, c.rendered_rows);
}

INSTANTIATE_TEST_SUITE_P(Counts, ThreadCountTest,
                         ::testing::Values(CountCase{0, 10, 0, 0},   // nothing started
                                           CountCase{1, 10, 0, 10},  // one band, the whole image
                                           CountCase{4, 10, 0, 8},   // rows 8 and 9 in no band
                                           CountCase{4, 3, 0, 0},    // fewer rows than slots
                                           CountCase{60, 50, 0, 0},  // more slots than rows
                                           CountCase{5, 50, 0, 50},
                                           CountCase{3, 12, 12, 12},  // stride beyond 4 x W
                                           CountCase{4, 10, 7, 8}));

TEST_F(PassTest, AStopFlagSetBeforeThePassRendersNothing) {
  embedded_.MakeImage(13, 12);
  embedded_.Load(kStripes);
  InstanceProbe::stopping(instance()) = true;
  instance().Render();
  InstanceProbe::stopping(instance()) = false;
  // Zero rendered rows means that every row must still hold the fill it had before the pass.
  ExpectRows(kStripes, 13, 12, 0);
}

TEST_F(PassTest, AnInstanceWithoutAnImageRendersNothingAndFillsItsEntries) {
  embedded_.Load(kStripes);
  instance().Render();
  ExpectFilledEntries();
}

TEST_F(PassTest, ArraysTooShortForTheStepsToRunRenderNothing) {
  embedded_.MakeImage(13, 12);
  embedded_.Load(kStripes);
  // Shortened after Load, so the formula now has more steps than the array has entries. The pass
  // has to notice this before drawing, as reading on would run past the end.
  InstanceProbe::transform(instance()).pop_back();
  instance().Render();
  ExpectRows(kStripes, 13, 12, 0);
}

// --- The program: compiled once for the pass, shared by every worker.

TEST_F(PassTest, EveryWorkerReadsTheOneProgramOfThePassAndNoneIsLeftAfterIt) {
  embedded_.MakeImage(13, 12);
  embedded_.Load(kStripes);
  instance().SetThreadCount(6);
  StarterScript script;
  ScopedStarter starter(&script);
  instance().Render();
  ASSERT_EQ(script.starts.size(), 6u);
  EXPECT_NE(script.starts[0].program, nullptr);
  // Comparing addresses shows that the program is shared. Six separately compiled programs would
  // draw the same rows and pass the check below.
  for (const Start& start : script.starts) EXPECT_EQ(start.program, script.starts[0].program);
  ExpectRows(kStripes, 13, 12, 12);
  // The program ended with the pass; an entry must not point at it.
  for (const WorkerArgument& argument : args()) EXPECT_EQ(argument.program, nullptr);
}

// What a worker does when the pass could not compile the formula (no memory for it).
TEST_F(PassTest, AWorkerHandedNoProgramRendersItsBandByThePerPixelLoop) {
  embedded_.MakeImage(13, 12);
  embedded_.Load(kStripes);
  // No pass runs in this test, so the single entry is filled by hand and the worker is called
  // directly on the test's thread. With one slot its band is all 12 rows.
  instance().SetThreadCount(1);
  args()[0].instance = &instance();
  args()[0].index = 0;
  args()[0].program = nullptr;
  EXPECT_EQ(RenderWorker(&args()[0]), nullptr);
  ExpectRows(kStripes, 13, 12, 12);
}

// --- Starts that fail.

class FailedStartTest : public PassTest, public ::testing::WithParamInterface<std::set<int32_t>> {};

// Four slots over 12 rows get 3 rows each. With slot 2 refused, rows 6 to 8 have no worker, and
// the full image is still expected when Render returns.
TEST_P(FailedStartTest, TheCallingThreadRendersTheBandAndJoinsNoSuchSlot) {
  embedded_.MakeImage(13, 12);
  embedded_.Load(kStripes);
  instance().SetThreadCount(4);
  StarterScript script;
  script.refused_slots = GetParam();
  ScopedStarter starter(&script);
  instance().Render();

  // All four slots are tried, so one refusal must not stop the starts after it.
  EXPECT_EQ(script.starts.size(), 4u);
  ExpectRows(kStripes, 13, 12, 12);
  ExpectFilledEntries();
  for (int32_t i = 0; i < 4; ++i) {
    // A refused slot names no thread; joining its leftover handle would have been undefined.
    EXPECT_EQ(pthread_equal(threads()[i], pthread_t()) != 0, GetParam().count(i) != 0) << i;
  }
}

// Covers a refusal in the middle, at either end and in neighbouring slots, and a pass in which no
// worker starts and the calling thread draws everything.
INSTANTIATE_TEST_SUITE_P(Slots, FailedStartTest,
                         ::testing::Values(std::set<int32_t>{2}, std::set<int32_t>{0},
                                           std::set<int32_t>{3}, std::set<int32_t>{1, 2},
                                           std::set<int32_t>{0, 1, 2, 3}));

// --- Every worker is started before the first join.

struct Gate {
  // Shared by the starter, which counts starts, and the workers, which wait for that count to
  // reach expected.
  std::mutex mutex;
  std::condition_variable changed;  // guarded by mutex: started, expected, saw_every_start
  int started = 0;
  int expected = 0;
  int saw_every_start = 0;
};

Gate* g_gate = nullptr;

// Carries the real routine and argument through pthread_create, which passes a single pointer.
// GatedStart allocates it and RunGated frees it.
struct GatedWorker {
  void* (*routine)(void*);
  void* argument;
};

// Holds the worker until every slot has been started. A pass that joined a worker before starting
// the next would leave it waiting here until the deadline.
void* RunGated(void* raw) {
  const std::unique_ptr<GatedWorker> worker(static_cast<GatedWorker*>(raw));
  {
    std::unique_lock<std::mutex> lock(g_gate->mutex);
    // wait_for returns the value of the predicate, so a worker that times out is not counted but
    // still renders. A wrong order then fails the test instead of hanging it.
    if (g_gate->changed.wait_for(lock, std::chrono::seconds(20),
                                 [] { return g_gate->started == g_gate->expected; }))
      ++g_gate->saw_every_start;
  }
  // Runs after the lock is released, so that the workers can render side by side.
  return worker->routine(worker->argument);
}

int GatedStart(pthread_t* thread, void* (*routine)(void*), void* argument) {
  {
    std::lock_guard<std::mutex> lock(g_gate->mutex);
    // Counted before the thread is created, so the last start opens the gate even for workers that
    // are already waiting.
    ++g_gate->started;
  }
  g_gate->changed.notify_all();
  return pthread_create(thread, nullptr, &RunGated, new GatedWorker{routine, argument});
}

TEST_F(PassTest, EveryWorkerRunsBeforeAnyIsJoined) {
  embedded_.MakeImage(13, 16);
  embedded_.Load(kStripes);
  instance().SetThreadCount(8);
  Gate gate;
  gate.expected = 8;
  g_gate = &gate;
  {
    // GatedStart uses g_gate and needs no script. The inner scope puts the previous starter back
    // before g_gate is cleared.
    ScopedStarter starter(nullptr, &GatedStart);
    instance().Render();
  }
  g_gate = nullptr;
  // Read without the mutex, because Render has joined the workers by now.
  EXPECT_EQ(gate.saw_every_start, 8);
  ExpectRows(kStripes, 13, 16, 16);
}

// --- One thread against many.

TEST_F(PassTest, AnyThreadCountThatCoversTheImageGivesTheSameBytesAsOne) {
  // 48 rows divide evenly by every thread count used below, including 6, so no row falls outside
  // the bands and whole images can be compared.
  constexpr int32_t kWidth = 37, kHeight = 48;
  embedded_.MakeImage(kWidth, kHeight);
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    // The second argument cycles through 1 to 6: seed 5 gives 6 and seed 6 gives 1.
    embedded_.Load(RandomFormula(seed * 31, 1 + static_cast<int32_t>(seed % 6), 30));
    instance().OptimizeFormula();
    instance().SetThreadCount(1);
    // The image is refilled before each pass. Otherwise a pass that skipped rows would be hidden
    // by the correct bytes of the one before.
    embedded_.FillImage();
    instance().Render();
    const std::vector<uint8_t> one = embedded_.ImageBytes();
    for (int32_t count : {2, 3, 16, 48}) {
      instance().SetThreadCount(count);
      embedded_.FillImage();
      instance().Render();
      ASSERT_EQ(embedded_.ImageBytes(), one) << "seed " << seed << ", " << count << " threads";
    }
    StarterScript script;
    // With 6 threads a band is 8 rows, so the calling thread has to draw rows 8 to 15 and 40 to
    // 47.
    script.refused_slots = {1, 5};
    // Lives until the end of this round of the loop, so the next seed's reference image is drawn
    // with the previous starter again.
    ScopedStarter starter(&script);
    instance().SetThreadCount(6);
    embedded_.FillImage();
    instance().Render();
    ASSERT_EQ(embedded_.ImageBytes(), one) << "seed " << seed << ", slots 1 and 5 refused";
  }
}

}  // namespace
}  // namespace vormalin
