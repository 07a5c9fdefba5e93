// Fuzzes the whole load of an .oil file: resource header, component stream,
// items and every picture payload; then saves what was loaded, which must
// load again, and saves it once more the plain way, on one thread, which must
// give the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ComponentStream.h"
#include "MessageBox.h"
#include "OmegaImageList.h"
#include "Startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    tessaro::RegisterStartupGraphicClasses();
    tessaro::SetMessageBoxHook(
        [](const tessaro::TMessageBoxRequest&) { return tessaro::TMessageResult::OK; });
    return true;
  }();
  (void)ready;

  tessaro::TOmegaImageList list;
  // Read in place, as a loaded file is: every Data block is a view of the input.
  tessaro::TMemoryStream input = tessaro::TMemoryStream::ViewOf({data, size});
  list.ImageList().LoadFromStream(input);  // catches every failure inside the stream

  // A tile size of 0 is stored by a failing load and refused by the next one;
  // every other list a load produced must load again as saved.
  for (int32_t i = 0; i < list.ImageList().Count(); ++i) {
    const tessaro::TImageListItem& item = list.ImageList().Items(i);
    if (item.TileWidth() == 0 || item.TileHeight() == 0) return 0;
  }

  tessaro::TMemoryStream output;
  tessaro::TMemoryStream* ref = &output;
  list.ImageList().SaveToStream(ref);
  {
    // The bytes of a save never depend on the number of threads.
    tessaro::TComponentStreamWriter::SetEncodingThreads(1);
    tessaro::TMemoryStream plain;
    tessaro::TMemoryStream* plainRef = &plain;
    list.ImageList().SaveToStream(plainRef);
    tessaro::TComponentStreamWriter::SetEncodingThreads(0);
    const auto threaded = output.View();
    const auto oneThread = plain.View();
    if (!std::equal(threaded.begin(), threaded.end(), oneThread.begin(), oneThread.end()))
      std::abort();
  }
  // What was saved loads again without a failure.
  tessaro::TOmegaImageList again;
  bool failed = false;
  {
    tessaro::TScopedMessageBoxHook hook([&failed](const tessaro::TMessageBoxRequest&) {
      failed = true;
      return tessaro::TMessageResult::OK;
    });
    again.ImageList().LoadFromStream(output);
  }
  if (failed || again.ImageList().Count() != list.ImageList().Count()) std::abort();
  return 0;
}
