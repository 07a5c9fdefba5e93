/*
 * Keeps the registry of graphic classes and lets TPicture carry one graphic as a Data block: a
 * length byte, the class name, then that class's own payload. Reading looks the name up in the
 * registry and lets the found class decode the rest, and writing does the reverse. Copying builds
 * an empty graphic of the source's kind and copies into it. Instance stops the process until the
 * registry's start-up rows are in, while Storage hands out the same list without that check.
 */
#include "Graphics.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace tessaro {

namespace {

// The longest class name a Data block carries.
constexpr size_t kMaxClassNameLength = 63;

}  // namespace

// ---- TFileFormatsList ----------------------------------------------------

TFileFormatsList& TFileFormatsList::Storage() {
  static TFileFormatsList list;
  return list;
}

TFileFormatsList& TFileFormatsList::Instance() {
  TFileFormatsList& list = Storage();
  if (!list.started_) {
    // A registry without its start-up rows would read every payload as an
    // unknown class and empty every picture without a word: stop instead.
    std::fputs(
        "tessaro: the graphic class registry was used before RegisterStartupGraphicClasses()\n",
        stderr);
    std::abort();
  }
  return list;
}

// Extensions are stored lower-cased, so "PNG" is kept as "png". Rows keep their registration
// order, and duplicates are not refused.
void TFileFormatsList::RegisterGraphicClass(const std::string& extension,
                                            const std::string& description,
                                            TGraphicClass graphicClass) {
  std::string lower = extension;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  rows_.push_back(Row{std::move(lower), description, std::move(graphicClass)});
}

void TFileFormatsList::UnregisterGraphicClass(const std::string& className) {
  // Removes every row with that class name, whatever extension it was registered under.
  std::erase_if(rows_, [&](const Row& row) { return row.Class.Name == className; });
}

const TGraphicClass* TFileFormatsList::FindGraphicClass(const std::string& className) const {
  // Searches from the newest row, so when a class name is registered twice the later row wins.
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
    if (it->Class.Name == className) return &it->Class;
  return nullptr;
}

const TGraphicClass* TFileFormatsList::FindClassForFile(std::span<const uint8_t> file) const {
  // Searches in registration order, unlike FindGraphicClass: the first class that recognizes the
  // bytes is taken.
  for (const Row& row : rows_)
    if (row.Class.RecognizesFile(file)) return &row.Class;
  return nullptr;
}

// ---- TGraphic ------------------------------------------------------------

std::optional<TImageFile> TGraphic::StandaloneFile() const {
  // An empty graphic or an unregistered class gives no file; otherwise the whole payload is
  // encoded and handed to the class to wrap as a file.
  if (Empty()) return std::nullopt;
  const TGraphicClass* graphicClass = TFileFormatsList::Instance().FindGraphicClass(ClassName());
  if (!graphicClass) return std::nullopt;
  TMemoryStream payload;
  EncodePayload(payload);
  return graphicClass->FileForPayload(payload.Bytes());
}

// ---- TPicture ------------------------------------------------------------

int32_t TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }
int32_t TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::ReadPayload(TMemoryStream& block) {
  // A length byte above 63 still names its whole text; no registered class
  // has so long a name, so such a block empties the picture like any other
  // unknown name.
  const size_t length = block.ReadU8();
  std::string name(length, '\0');
  block.ReadBuffer(name.data(), length);

  const TGraphicClass* graphicClass = TFileFormatsList::Instance().FindGraphicClass(name);
  if (!graphicClass) {
    graphic_.reset();
    return;
  }
  // The new graphic becomes the picture's only once it decoded; a failure
  // frees it and leaves the picture as it was.
  std::unique_ptr<TGraphic> graphic = graphicClass->Create();
  graphic->DecodePayload(block);
  graphic_ = std::move(graphic);
}

void TPicture::WritePayload(TMemoryStream& block) const {
  if (!graphic_) return;
  std::string name = graphic_->ClassName();
  // Names longer than 63 characters are cut to 63, so the length byte and the text written agree.
  // PayloadSize cuts names the same way.
  if (name.size() > kMaxClassNameLength) name.resize(kMaxClassNameLength);
  block.WriteU8(static_cast<uint8_t>(name.size()));
  block.WriteText(name);
  graphic_->EncodePayload(block);
}

std::optional<size_t> TPicture::PayloadSize() const {
  // An empty picture writes nothing, so its size is 0. A graphic that cannot give its encoded size
  // makes the whole size unknown.
  if (!graphic_) return 0;
  const std::optional<size_t> payload = graphic_->EncodedPayloadSize();
  if (!payload) return std::nullopt;
  // For example, "TPNGObject" (10 characters) with a 5000-byte payload gives 1 + 10 + 5000 = 5011.
  return 1 + std::min(graphic_->ClassName().size(), kMaxClassNameLength) + *payload;
}

void TPicture::CopyFrom(const TPicture* source) {
  // Copying onto itself changes nothing. A null source, or one without a graphic, empties this
  // picture.
  if (source == this) return;
  if (!source || !source->graphic_) {
    graphic_.reset();
    return;
  }
  CopyFrom(*source->graphic_);
}

void TPicture::CopyFrom(const TGraphic& source) {
  // The copy is built apart and replaces the old graphic only after CopyFrom returns, so a throw
  // leaves the picture unchanged.
  std::unique_ptr<TGraphic> graphic = source.NewEmpty();
  graphic->CopyFrom(source);
  graphic_ = std::move(graphic);
}

const std::vector<TPropertyDescriptor>& TPicture::Properties() const {
  static const std::vector<TPropertyDescriptor> none;
  return none;
}

const std::vector<TExtraProperty>& TPicture::ExtraProperties() const {
  // Each lambda casts the streamed object back to TPicture and forwards to the payload methods
  // above. BlockSize gives PayloadSize, whose nullopt means the size is not known beforehand.
  static const std::vector<TExtraProperty> extra = [] {
    TExtraProperty data;
    data.Name = "Data";
    data.Kind = TExtraPropertyKind::Block;
    data.HasData = [](TStreamObject& o) { return static_cast<TPicture&>(o).HasPayload(); };
    data.WriteBlock = [](TStreamObject& o, TMemoryStream& out) {
      static_cast<TPicture&>(o).WritePayload(out);
    };
    data.ReadBlock = [](TStreamObject& o, TMemoryStream& in) {
      static_cast<TPicture&>(o).ReadPayload(in);
    };
    data.BlockSize = [](TStreamObject& o) { return static_cast<TPicture&>(o).PayloadSize(); };
    return std::vector<TExtraProperty>{data};
  }();
  return extra;
}

}  // namespace tessaro
