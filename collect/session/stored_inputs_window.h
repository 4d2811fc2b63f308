#pragma once

#include <string>
#include <string_view>

#include "collect/run_window.h"
#include "store/collection_store.h"
#include "text/text_search.h"

namespace varnelo {

// The window as a continued collection sees it: the inputs are the ones the
// collection was set up with, not what the boxes hold now; everything else goes
// to the window as usual.
class StoredInputsWindow final : public RunWindow {
 public:
  StoredInputsWindow(RunWindow& window, const CollectionSetup& setup)
      : window_(window), setup_(setup) {}

  std::string CityText() override { return JoinLines(setup_.cityLines); }
  std::string KeywordText() override { return JoinLines(setup_.keywords); }
  bool LandlineFilter() override { return setup_.mobileOnly; }
  bool DuplicateFilter() override { return setup_.dedupe; }
  bool HasTelephone(std::string_view telephone) override { return window_.HasTelephone(telephone); }
  void ShowKeyword(std::string_view keyword) override { window_.ShowKeyword(keyword); }
  void ShowCount(std::string_view countText) override { window_.ShowCount(countText); }
  void AppendRow(const ResultRow& row) override { window_.AppendRow(row); }
  void ShowFinished(std::string_view ending) override { window_.ShowFinished(ending); }
  bool AskOpenSliderLink() override { return window_.AskOpenSliderLink(); }
  void OpenLink(std::string_view url) override { window_.OpenLink(url); }

 private:
  RunWindow& window_;
  const CollectionSetup setup_;
};

}  // namespace varnelo
