// Saving and loading a collection as an .oil file: a resource header named
// "OMEGAIMAGELISTCOLLECTION" and a component stream whose transient root
// carries the collection in its one property, List.
#include <memory>

#include "ComponentStream.h"
#include "Exception.h"
#include "FileRead.h"
#include "Files.h"
#include "MessageBox.h"
#include "OmegaImageList.h"

namespace tessaro {
namespace {

// The ownerless box that reports a stream that could not be loaded. Whichever
// button closes it, the load ends like a successful one; the failure's own
// message travels along for hooks that want to say why.
void ShowLoadFailure(const std::string& why) {
  ShowMessageBox({.Text = kLoadFailedText,
                  .Caption = kLoadFailedCaption,
                  .Buttons = TMessageButtons::OKCancel,
                  .Icon = TMessageIcon::None,
                  .Detail = why});
}

}  // namespace

void TImageListCollection::SaveToFile(const std::filesystem::path& path) {
  auto stream = std::make_unique<TMemoryStream>();
  TMemoryStream* written = stream.get();
  SaveToStream(written);
  // A save hook may hand back another stream: the one it was given is then
  // the hook's to keep or free, and the one it returned is written and freed here.
  if (written != stream.get()) {
    static_cast<void>(stream.release());
    stream.reset(written);
  }
  // The bytes as they stand in the stream: a large output is not copied again.
  WriteFileReplacing(path, stream->View());
}

void TImageListCollection::SaveToStream(TMemoryStream*& stream) {
  TImageListCollectionComponent root;
  root.List = this;
  stream->SetPosition(0);
  TComponentStreamWriter writer(*stream);
  writer.PutRoot(kImageListResourceName, root);
  stream->SetPosition(0);
  if (SaveStreamHook) stream = SaveStreamHook(stream);
}

void TImageListCollection::LoadFromFile(const std::filesystem::path& path) {
  // The file is read once into memory the stream owns, and the reader gives
  // back what it has passed, item by item.
  TMemoryStream stream(ReadFileBytes(path));
  LoadFromStream(stream);
  // A file shortened by another program while it was read: like a file that
  // could not be read whole, except that the collection was already emptied
  // (and what was read from the damaged part is not kept).
  if (stream.SourceDamaged()) {
    Clear();
    throw EReadError(kStreamReadError);
  }
}

void TImageListCollection::LoadFromStream(TMemoryStream& stream) {
  Clear();
  TImageListCollectionComponent root;
  root.List = this;
  try {
    stream.SetPosition(0);
    TMemoryStream* source = LoadStreamHook ? LoadStreamHook(&stream) : &stream;
    source->SetPosition(0);
    TComponentStreamReader reader(*source);
    reader.GetRoot(root);
  } catch (const Exception& failure) {
    ShowLoadFailure(failure.Message());
  } catch (const std::bad_alloc&) {
    ShowLoadFailure(kOutOfMemory);
  } catch (const std::exception& failure) {
    ShowLoadFailure(failure.what());
  }
}

}  // namespace tessaro
