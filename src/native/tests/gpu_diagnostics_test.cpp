// The GPU-loss report: the walk of the device-removed extended data over structures built here
// as the Direct3D 12 headers define them, the log file the message names, the fallbacks that
// run on vkd3d (no DRED, no ID3D12Device5), and the report itself, which ends the process.
#include "native_renderer/gpu_diagnostics.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "native_renderer.h"
#include "native_renderer/renderer_settings.h"
#include "rex/filesystem.h"
#include "rex/path_text.h"
#include "rex/ui/d3d12/d3d12_provider.h"

namespace tw::native {
namespace {

namespace fs = std::filesystem;
using rex::test::LogCapture;

// DRED data as a driver hands it out: the test fills the outputs and the two query results.
class FakeDred final : public ID3D12DeviceRemovedExtendedData1 {
 public:
  // The query methods copy these structures out even when the result beside them is a failure, so
  // a test can check that the walk goes by the result and not by the data.
  D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1 breadcrumbs = {};
  D3D12_DRED_PAGE_FAULT_OUTPUT1 page_fault = {};
  HRESULT breadcrumbs_result = S_OK;
  HRESULT page_fault_result = S_OK;

  // The walk is handed this object directly, so no other interface is offered. The output is
  // cleared because COM requires a null pointer when the query fails.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The object is a plain member of the fixture, so the counts are constants and Release deletes
  // nothing.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The older forms of both queries refuse, which leaves the forms ending in 1 as the way to get
  // at the data.
  HRESULT STDMETHODCALLTYPE GetAutoBreadcrumbsOutput(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPageFaultAllocationOutput(D3D12_DRED_PAGE_FAULT_OUTPUT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  GetAutoBreadcrumbsOutput1(D3D12_DRED_AUTO_BREADCRUMBS_OUTPUT1* output) override {
    *output = breadcrumbs;
    return breadcrumbs_result;
  }
  HRESULT STDMETHODCALLTYPE
  GetPageFaultAllocationOutput1(D3D12_DRED_PAGE_FAULT_OUTPUT1* output) override {
    *output = page_fault;
    return page_fault_result;
  }
};

// Breadcrumb nodes and allocation nodes linked in the order they are added, with the storage
// their pointers refer to.
class DredFixture {
 public:
  // Appends a node and returns it for further changes. Adding at the end of a deque leaves
  // references to its elements valid, so the returned node and the pointers in earlier nodes hold
  // while the list grows. `completed` is stored as given and may exceed the length of the history.
  D3D12_AUTO_BREADCRUMB_NODE1& AddList(std::vector<D3D12_AUTO_BREADCRUMB_OP> history,
                                       std::uint32_t completed) {
    D3D12_AUTO_BREADCRUMB_NODE1& node = nodes_.emplace_back();
    node.BreadcrumbCount = static_cast<UINT>(history.size());
    // The history is moved into the fixture before its address is taken; a pointer into the
    // parameter would dangle once this method returns.
    node.pCommandHistory = histories_.emplace_back(std::move(history)).data();
    node.pLastBreadcrumbValue = &values_.emplace_back(completed);
    // The new node is already in the deque, so the previous one is at size() - 2. The first node
    // has no predecessor to link.
    if (nodes_.size() > 1) nodes_[nodes_.size() - 2].pNext = &node;
    dred.breadcrumbs.pHeadAutoBreadcrumbNode = &nodes_.front();
    return node;
  }
  // A list of `count` draws.
  D3D12_AUTO_BREADCRUMB_NODE1& AddDraws(std::uint32_t count, std::uint32_t completed) {
    return AddList(std::vector(count, D3D12_AUTO_BREADCRUMB_OP_DRAWINSTANCED), completed);
  }
  // The node keeps the text pointers and not copies, so the strings must outlive the walk; the
  // tests pass literals. A second call for the same node replaces its markers.
  void SetMarkers(D3D12_AUTO_BREADCRUMB_NODE1& node,
                  const std::vector<std::pair<UINT, const wchar_t*>>& markers) {
    std::vector<D3D12_DRED_BREADCRUMB_CONTEXT>& contexts = contexts_.emplace_back();
    for (const auto& [index, text] : markers) contexts.push_back({index, text});
    node.BreadcrumbContextsCount = static_cast<UINT>(contexts.size());
    // Taken after the last push_back, since a growing vector may move its elements.
    node.pBreadcrumbContexts = contexts.data();
  }
  // Appends to the freed or the live list, each with its own head in the page fault output. Either
  // name may be null, and the pointers are stored as they are.
  void AddAllocation(bool freed, const char* name, const wchar_t* wide_name,
                     D3D12_DRED_ALLOCATION_TYPE type) {
    std::deque<D3D12_DRED_ALLOCATION_NODE1>& list = freed ? freed_ : live_;
    D3D12_DRED_ALLOCATION_NODE1& node = list.emplace_back();
    node.ObjectNameA = name;
    node.ObjectNameW = wide_name;
    node.AllocationType = type;
    if (list.size() > 1) list[list.size() - 2].pNext = &node;
    (freed ? dred.page_fault.pHeadRecentFreedAllocationNode
           : dred.page_fault.pHeadExistingAllocationNode) = &list.front();
  }

  // Its heads point into the storage below, so the fixture must live until the walk is over, and a
  // copy of it would still refer to the original's nodes.
  FakeDred dred;

 private:
  // Deques and not vectors: nodes hold addresses of elements here, and a vector would move those
  // elements when it grows.
  std::deque<D3D12_AUTO_BREADCRUMB_NODE1> nodes_;
  std::deque<std::vector<D3D12_AUTO_BREADCRUMB_OP>> histories_;
  std::deque<UINT> values_;
  std::deque<std::vector<D3D12_DRED_BREADCRUMB_CONTEXT>> contexts_;
  std::deque<D3D12_DRED_ALLOCATION_NODE1> live_;
  std::deque<D3D12_DRED_ALLOCATION_NODE1> freed_;
};

// The texts of the lines that the walk logs, all at error level.
std::vector<std::string> WalkLines(FakeDred& dred) {
  // The capture is shared with other tests, so it is emptied first and holds just the lines of
  // this walk afterwards.
  LogCapture::Get().Clear();
  LogDredData(dred);
  std::vector<std::string> texts;
  for (const rex::test::LoggedLine& line : LogCapture::Get().Lines()) {
    // A wrong level fails the test without ending it, so the text is still collected and compared
    // by the caller.
    EXPECT_EQ(line.level, spdlog::level::err) << line.text;
    texts.push_back(line.text);
  }
  return texts;
}

// The numbers in the lines that match the pattern's first group, and the number of the line that
// carries the suffix (-1: none).
struct Window {
  std::vector<int> numbers;
  // If several lines carry the suffix, the last one wins.
  int marked = -1;
};
Window WindowOf(const std::vector<std::string>& lines, const std::regex& pattern,
                const std::string& suffix) {
  Window window;
  for (const std::string& line : lines) {
    std::smatch match;
    if (!std::regex_search(line, match, pattern)) continue;
    // The first group must match digits, because std::stoi throws on anything else.
    window.numbers.push_back(std::stoi(match[1]));
    if (line.ends_with(suffix)) window.marked = window.numbers.back();
  }
  return window;
}

// One walk over four lists and three allocations, compared line by line, so the order counts too:
// operations of a list, then its markers, then the next list, and the page fault last. The frame
// list has 2 of 5 operations completed, which makes operation 2 the first unfinished one.
// Operation 4 is of a kind printed as plain \"op\".
TEST(DredWalkTest, UnfinishedListsPrintTheirOperationsAndMarkersThenThePageFault) {
  DredFixture fixture;
  D3D12_AUTO_BREADCRUMB_NODE1& frame = fixture.AddList(
      {D3D12_AUTO_BREADCRUMB_OP_BEGINSUBMISSION, D3D12_AUTO_BREADCRUMB_OP_RESOURCEBARRIER,
       D3D12_AUTO_BREADCRUMB_OP_DRAWINDEXEDINSTANCED, D3D12_AUTO_BREADCRUMB_OP_COPYTEXTUREREGION,
       D3D12_AUTO_BREADCRUMB_OP_DISPATCHRAYS},
      2);
  // With both names set, the narrow one is printed. The queue has just a wide name, which is used
  // instead.
  frame.pCommandListDebugNameA = "TW1 native frame list";
  frame.pCommandListDebugNameW = L"not this one";
  frame.pCommandQueueDebugNameW = L"TW1 direct queue";
  // The marker at operation 2 counts as running because its index is not above the completed count
  // of 2. The non-ASCII letter comes out as a single question mark.
  fixture.SetMarkers(frame, {{0, L"draw 0"}, {2, L"draw 1 \u00fc"}});
  // A finished list and one without a command history are passed over.
  fixture.AddDraws(3, 3).pCommandListDebugNameA = "finished";
  fixture.AddDraws(4, 0).pCommandHistory = nullptr;
  D3D12_AUTO_BREADCRUMB_NODE1& upload = fixture.AddList(
      {D3D12_AUTO_BREADCRUMB_OP_PRESENT, D3D12_AUTO_BREADCRUMB_OP_ENDSUBMISSION}, 0);
  // Without a breadcrumb value the list counts as 0 of 2 completed, so operation 0 is marked.
  upload.pLastBreadcrumbValue = nullptr;
  upload.pCommandListDebugNameW = L"Liste \u00e9t\u00e9 \u4e16";
  // A nonzero address is what makes the walk report a fault and list the allocations.
  fixture.dred.page_fault.PageFaultVA = 0x0000123400005000;
  fixture.AddAllocation(false, "TW1 upload ring", nullptr, D3D12_DRED_ALLOCATION_TYPE_RESOURCE);
  fixture.AddAllocation(false, nullptr, L"texture 842F1000", D3D12_DRED_ALLOCATION_TYPE_RESOURCE);
  // With neither name set, the line shows an empty name.
  fixture.AddAllocation(true, nullptr, nullptr, D3D12_DRED_ALLOCATION_TYPE_HEAP);

  const std::vector<std::string> expected = {
      "Native renderer: DRED list 'TW1 native frame list' on queue 'TW1 direct queue': 2 of 5 "
      "ops completed",
      "Native renderer: DRED   [0] BeginSubmission",
      "Native renderer: DRED   [1] ResourceBarrier",
      "Native renderer: DRED   [2] DrawIndexedInstanced   <-- first op not completed",
      "Native renderer: DRED   [3] CopyTextureRegion",
      "Native renderer: DRED   [4] op",
      "Native renderer: DRED   marker at op 0: draw 0",
      "Native renderer: DRED   marker at op 2: draw 1 ?   <-- running",
      "Native renderer: DRED list 'Liste ?t? ?' on queue '': 0 of 2 ops completed",
      "Native renderer: DRED   [0] Present   <-- first op not completed",
      "Native renderer: DRED   [1] EndSubmission",
      "Native renderer: DRED page fault at GPU VA 0x0000123400005000",
      "Native renderer: DRED   live allocation near it: 'TW1 upload ring' type 34",
      "Native renderer: DRED   live allocation near it: 'texture 842F1000' type 34",
      "Native renderer: DRED   recently FREED allocation near it: '' type 25",
  };
  EXPECT_EQ(WalkLines(fixture.dred), expected);
}

// The walk prints a window of operations, from six before the first unfinished one to three after
// it, cut at the ends of the list. With 45 of 60 completed that is 39 to 48; with 7 of 8 it is 1
// to 7. Markers run from three before the running one to one after it: at 45 the marker at 40 is
// running, so 10 to 50 are printed.
TEST(DredWalkTest, OperationsAndMarkersAroundTheFirstUnfinishedOperation) {
  const std::vector<std::pair<UINT, const wchar_t*>> every_ten = {
      {10, L"m10"}, {20, L"m20"}, {30, L"m30"}, {40, L"m40"}, {50, L"m50"}};
  struct Case {
    std::uint32_t completed;
    std::uint32_t count;
    int first_op;
    int last_op;
    // Left empty where the marker lines are not checked, even though each case sets the same five
    // markers.
    std::vector<int> markers;
    // Index of the last marker at or below the completed count, or -1 if the list had not reached
    // one. With 10 completed, the marker at 10 is already running.
    int running;
  } cases[] = {
      {2, 5, 0, 4, {}, -1},
      {100, 200, 94, 103, {}, -1},
      {0, 1, 0, 0, {}, -1},
      {7, 8, 1, 7, {}, -1},
      {45, 60, 39, 48, {10, 20, 30, 40, 50}, 40},
      // No marker reached yet: only the first is printed.
      {5, 60, 0, 8, {10}, -1},
      {10, 60, 4, 13, {10, 20}, 10},
      {55, 60, 49, 58, {20, 30, 40, 50}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.completed << " of " << c.count);
    DredFixture fixture;
    D3D12_AUTO_BREADCRUMB_NODE1& node = fixture.AddDraws(c.count, c.completed);
    fixture.SetMarkers(node, every_ten);
    // Reduces the page fault part to one line, which neither pattern below matches.
    fixture.dred.page_fault_result = E_FAIL;
    const std::vector<std::string> lines = WalkLines(fixture.dred);

    const Window ops =
        WindowOf(lines, std::regex(R"(DRED   \[(\d+)\] DrawInstanced)"), "first op not completed");
    // Ends the test here if nothing matched, since front() and back() need an element.
    ASSERT_FALSE(ops.numbers.empty());
    EXPECT_EQ(ops.numbers.front(), c.first_op);
    EXPECT_EQ(ops.numbers.back(), c.last_op);
    // Together with the first and last number, the count shows that the window has no gaps.
    EXPECT_EQ(ops.numbers.size(), static_cast<std::size_t>(c.last_op - c.first_op + 1));
    // Operations are numbered from 0, so the completed count is also the index of the first
    // unfinished one: with 45 completed, 0 to 44 are done.
    EXPECT_EQ(ops.marked, static_cast<int>(c.completed));
    if (!c.markers.empty()) {
      const Window markers = WindowOf(lines, std::regex(R"(marker at op (\d+): m)"), "<-- running");
      EXPECT_EQ(markers.numbers, c.markers);
      EXPECT_EQ(markers.marked, c.running);
    }
  }
}

TEST(DredWalkTest, AtMostSixteenUnfinishedListsArePrinted) {
  DredFixture twenty;
  // One of two operations is done in each list, so all 20 are unfinished and the limit alone
  // decides how many are printed.
  for (int i = 0; i < 20; ++i) twenty.AddDraws(2, 1);
  twenty.dred.page_fault_result = E_FAIL;
  std::vector<std::string> lines = WalkLines(twenty.dred);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("DRED list") != std::string::npos;
                          }),
            16);
  // This line is for a walk that found no unfinished list, and must not appear when the limit cut
  // the output short.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Native renderer: DRED: no unfinished command list recorded"),
            0);

  DredFixture finished;
  finished.AddDraws(2, 2);
  // A breadcrumb value beyond the history, 7 for 3 operations, counts as finished too.
  finished.AddDraws(3, 7);
  finished.dred.page_fault_result = E_FAIL;
  lines = WalkLines(finished.dred);
  const std::vector<std::string> expected = {
      "Native renderer: DRED: no unfinished command list recorded",
      "Native renderer: DRED: no page fault recorded"};
  EXPECT_EQ(lines, expected);
}

TEST(DredWalkTest, PageFaultsListAtMostEightAllocationsOfEachKind) {
  DredFixture fixture;
  // Twelve of each kind exceed the limit of eight, and adding them in turn shows that the two
  // lists are counted separately.
  for (int i = 0; i < 12; ++i) {
    fixture.AddAllocation(false, "live", nullptr, D3D12_DRED_ALLOCATION_TYPE_RESOURCE);
    fixture.AddAllocation(true, "freed", nullptr, D3D12_DRED_ALLOCATION_TYPE_HEAP);
  }
  fixture.dred.page_fault.PageFaultVA = 0x10000;
  fixture.dred.breadcrumbs_result = E_FAIL;
  std::vector<std::string> lines = WalkLines(fixture.dred);
  EXPECT_EQ(lines.front(), "Native renderer: DRED page fault at GPU VA 0x0000000000010000")
      << "a failed breadcrumb query prints no breadcrumb line";
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Native renderer: DRED   live allocation near it: 'live' type 34"),
            8);
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 "Native renderer: DRED   recently FREED allocation near it: 'freed' type 25"),
      8);
  // One line for the fault, eight live allocations and eight freed ones.
  EXPECT_EQ(lines.size(), 17u);

  // A fault at address 0, or a failed query, is no fault.
  fixture.dred.page_fault.PageFaultVA = 0;
  const std::vector<std::string> no_fault = {"Native renderer: DRED: no page fault recorded"};
  // The breadcrumb query still fails from above and prints nothing, so the page fault line is the
  // whole output.
  EXPECT_EQ(WalkLines(fixture.dred), no_fault);
  // The address is valid again, so the failed query alone has to suppress the fault.
  fixture.dred.page_fault.PageFaultVA = 0x10000;
  fixture.dred.page_fault_result = E_FAIL;
  EXPECT_EQ(WalkLines(fixture.dred), no_fault);
}

// A folder of its own for each case, removed afterwards.
class ScratchFolder {
 public:
  // The process id keeps test processes that run at the same time apart, and the counter separates
  // the folders made within one process.
  ScratchFolder()
      : path_(fs::temp_directory_path() /
              ("tw_gpu_loss_" + std::to_string(getpid()) + "_" + std::to_string(next_++))) {
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code error;
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor; the folder then stays behind.
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  // Counts across all instances without any locking, so the folders have to be made on one thread.
  static inline int next_ = 0;
  fs::path path_;
};

TEST(NewestLogTest, TheNewestRegularTarnwellLogIsNamed) {
  struct Entry {
    const char* name;
    // Subtracted from the current time: the smaller the age, the newer the entry.
    int age_seconds;
    bool folder = false;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    const char* newest;  // none: nothing qualifies
  } cases[] = {
      {"one log", {{"tarnwell.log", 10}}, "tarnwell.log"},
      {"the later of two", {{"tarnwell_a.log", 20}, {"tarnwell_b.log", 10}}, "tarnwell_b.log"},
      {"names that are not the project's logs, however new",
       {{"tarnwell_old.log", 100},
        {"TARNWELL_c.log", 1},
        {"other.log", 1},
        {"tarnwell_d.txt", 1},
        {"tarnwell", 1},
        {"tarnwell.LOG", 1},
        {"my_tarnwell.log", 1}},
       "tarnwell_old.log"},
      {"a folder named like a log",
       {{"tarnwell.log", 100}, {"tarnwell_dir.log", 1, true}},
       "tarnwell.log"},
      {"no log at all", {{"other.log", 1}, {"tarnwell_dir.log", 1, true}}, nullptr},
      {"an empty folder", {}, nullptr},
  };
  // Read once, so the ages alone decide the order and not the time that creating the files takes.
  const fs::file_time_type now = fs::file_time_type::clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    for (const Entry& entry : c.entries) {
      const fs::path path = folder.path() / entry.name;
      if (entry.folder) {
        fs::create_directory(path);
      } else {
        std::ofstream(path) << "log\n";
      }
      // Set after the entry is made, as creating and writing it sets the time to the present. The
      // temporary stream is closed by then, so no later flush changes it again.
      fs::last_write_time(path, now - std::chrono::seconds(entry.age_seconds));
    }
    const std::optional<fs::path> newest = NewestLogFile(folder.path());
    if (c.newest) {
      // An empty optional is unequal to any path, so a missing result fails here as well.
      EXPECT_EQ(newest, folder.path() / c.newest);
    } else {
      EXPECT_FALSE(newest) << *newest;
    }
  }
  // A folder that does not exist gives an empty result; an exception would fail the test.
  EXPECT_FALSE(NewestLogFile(fs::temp_directory_path() / "tw_gpu_loss_no_such_folder"));
}

TEST(NewestLogTest, OfTwoLogsWrittenAtTheSameTimeTheOneListedFirstIsNamed) {
  ScratchFolder folder;
  const fs::file_time_type when = fs::file_time_type::clock::now() - std::chrono::seconds(5);
  for (const char* name : {"tarnwell_a.log", "tarnwell_b.log"}) {
    std::ofstream(folder.path() / name) << "log\n";
    fs::last_write_time(folder.path() / name, when);
  }
  // The order of a directory listing is unspecified, so the test asks the iterator which file
  // comes first and does not assume it is tarnwell_a.log.
  const fs::path listed_first = fs::directory_iterator(folder.path())->path();
  EXPECT_EQ(NewestLogFile(folder.path()), listed_first);
}

// vkd3d has no DRED settings: asking for markers falls back with a warning; with markers off
// nothing is asked and nothing logged.
TEST(GpuDiagnosticsFallbackTest, MarkersWithoutDredSettingsWarnAndMarkersOffTouchNothing) {
  LogCapture::Get().Clear();
  // The off case runs first, on an emptied log, so any line found there comes from this call.
  GpuMarkersSetting().store(false);
  PrepareGpuDiagnostics();
  EXPECT_TRUE(LogCapture::Get().Lines().empty());
  GpuMarkersSetting().store(true);
  PrepareGpuDiagnostics();
  // The setting outlives the test, so it is put back before the checks.
  GpuMarkersSetting().store(false);
  EXPECT_EQ(LogCapture::Get()
                .Find("Native renderer: GPU markers requested but DRED breadcrumb contexts are "
                      "unavailable")
                .size(),
            1u);
  EXPECT_FALSE(LogCapture::Get().Contains("forced on"));
}

// vkd3d's device has no ID3D12Device5: the test frame leaves it alone and logs nothing.
TEST(GpuDiagnosticsFallbackTest, TheTestFrameLeavesADeviceWithoutRemoveDeviceAlone) {
  auto provider = rex::ui::d3d12::D3D12Provider::Create();
  ASSERT_NE(provider, nullptr);
  LogCapture::Get().Clear();
  TestGpuLossFrameSetting().store(5);
  // The frames run past the chosen frame 5, so the call is made before, at and after it.
  for (std::uint32_t frame = 0; frame < 8; ++frame) {
    RemoveDeviceAtTestFrame(provider->GetDevice(), frame);
  }
  // A null device at the chosen frame must be passed over as well.
  RemoveDeviceAtTestFrame(nullptr, 5);
  TestGpuLossFrameSetting().store(0);
  EXPECT_TRUE(LogCapture::Get().Lines().empty());
  // S_OK means that the device has not been removed.
  EXPECT_EQ(provider->GetDevice()->GetDeviceRemovedReason(), S_OK);
}

// The report ends the process, so these run in a child of their own; its console log is what
// they read. The message box only logs its text there.
class LossReportTest : public testing::Test {
 protected:
  void SetUp() override {
    // In this style the child starts the test program afresh and runs up to the death test, so it
    // does not inherit a copy of a process with threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child inherits the environment, so the variable has to be set before it starts.
    setenv("REX_MESSAGE_BOX_LOG_ONLY", "1", 1);
  }
  void TearDown() override { unsetenv("REX_MESSAGE_BOX_LOG_ONLY"); }

  // Waits for the message thread to end the process; a child still alive after 20 s ends with 0.
  [[noreturn]] static void AwaitTheEnd() {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    // The report is expected to end the process with code 3, so 0 shows up as a failure. _Exit
    // runs no destructors or exit handlers that could block on other threads.
    std::_Exit(0);
  }
};

// The child's log holds each fragment exactly once, and the GPU-lost message in full.
class LossLogMatcher : public testing::MatcherInterface<const std::string&> {
 public:
  explicit LossLogMatcher(std::vector<std::string> once) : once_(std::move(once)) {}

  bool MatchAndExplain(const std::string& log,
                       testing::MatchResultListener* listener) const override {
    // Counts the places where each fragment starts, moving on by one character so that overlapping
    // matches count too. The first fragment with a count other than 1 decides the result.
    for (const std::string& fragment : once_) {
      std::size_t count = 0;
      for (std::size_t at = log.find(fragment); at != std::string::npos;
           at = log.find(fragment, at + 1)) {
        ++count;
      }
      if (count != 1) {
        *listener << "\"" << fragment << "\" appears " << count << " times";
        return false;
      }
    }
    // Worked out in the parent, which is the same executable as the child and so has the same
    // folder.
    const std::string folder = rex::PathToUtf8(rex::filesystem::GetExecutableFolder() / "logs");
    const std::string message =
        "Message box (Tarnwell Recompilation - GPU lost): The graphics card stopped responding "
        "while the native renderer was drawing (GPU lost).\n\nThe game has to close. Please "
        "report it at https://github.com/Brassmoth/TWRecomp/issues and attach this log (it "
        "records what the graphics card was doing):\n\n" +
        folder;
    // Searched for apart from the message, so the text between the folder and this ending is not
    // compared.
    const std::string ending =
        "\n\nUntil it is fixed you can play with the emulated renderer: launcher -> Settings -> "
        "Native -> turn off \"Native Renderer (test)\".";
    if (log.find(message) == std::string::npos || log.find(ending) == std::string::npos) {
      *listener << "the GPU-lost message naming " << folder << " is missing";
      return false;
    }
    return true;
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "a log with one GPU-loss report and its message";
  }

 private:
  std::vector<std::string> once_;
};

testing::Matcher<const std::string&> LoggedOnce(std::vector<std::string> once) {
  // The returned matcher takes ownership of the new object.
  return testing::MakeMatcher(new LossLogMatcher(std::move(once)));
}

TEST_F(LossReportTest, TwoThreadsReportingAtOnceLogTheLossAndShowTheMessageOnce) {
  EXPECT_EXIT(
      {
        std::latch start(2);
        auto report = [&start] {
          // Holds each thread until both have arrived, so the two reports start as close together
          // as possible.
          start.arrive_and_wait();
          LogDeviceRemoval();
        };
        std::thread first(report);
        std::thread second(report);
        first.join();
        second.join();
        AwaitTheEnd();
      },
      testing::ExitedWithCode(3),
      LoggedOnce({"Native renderer: GPU lost before the renderer had a device",
                  "Message box (Tarnwell Recompilation - GPU lost)"}));
}

// The changed default applies to the child process alone. Starting a thread fails there, and the
// report must still end with code 3 from the calling thread. The second fragment stops at the
// parenthesis, so the reason that follows is left open.
TEST_F(LossReportTest, WithoutAThreadForTheMessageTheReportingThreadShowsIt) {
  EXPECT_EXIT(
      {
        // No thread can get a stack this large.
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, std::size_t{1} << 50);
        pthread_setattr_default_np(&attributes);
        LogDeviceRemoval();
        AwaitTheEnd();
      },
      testing::ExitedWithCode(3),
      LoggedOnce({"Native renderer: GPU lost before the renderer had a device",
                  "Native renderer: no thread for the GPU-lost message ("}));
}

}  // namespace
}  // namespace tw::native
