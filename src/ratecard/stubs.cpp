// Placeholders for the maintenance screens until they are built.
#include "ratecard/ratecard.h"

namespace ratecard {

void NewRateCard() {}
bool ModifyRateCard() { return false; }
void ViewRates() {}
void PrintRateCard() {}
void ItemsEntry(std::string_view) {}
void RatesEntry(std::string_view) {}

}  // namespace ratecard
