/*
 * Writes a rate card file and builds filled-in estimate records from fixed numbers. Both card
 * writers hand a map of slot names to one routine, which writes into the current directory, so a
 * test must have its own directory current before calling them. The records are built in memory
 * and never read the card: rates, amounts and totals are literals or follow from the revision
 * number, so whoever changes a line must also change its category total and the estimate total.
 */
#include "estimate_fixture.h"

#include <cstdio>
#include <fstream>
#include <map>

namespace fixture {
namespace {

using estimate::EstimateRecord;

// A slot missing from the map is a free slot. The map is shared by all callers, and the renaming
// writer works on a copy.
const std::map<int, std::string>& Names() {
  static const std::map<int, std::string> names = {
      {1, "Producer"},       {2, "Director"},    {4, "Camera Operator"}, {20, "Grip"},
      {21, "One Inch Tape"}, {22, "Betacam SP"}, {41, "Studio A"},       {81, "Remote Truck"},
      {101, "Online Edit"},  {120, "Audio Sweetening"},
  };
  return names;
}

// The 6 is a minimum width: 95 becomes " 95.00", while the card's 1001 becomes "1001.00" with 7
// characters.
std::string RateText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%6.2f", v);
  return buf;
}

void WriteCard(const std::map<int, std::string>& names) {
  // Binary mode keeps the CR LF pairs as written on every platform.
  std::ofstream out("CQ-RATES.DAT", std::ios::binary | std::ios::trunc);
  for (int k = 1; k <= 120; ++k) {
    auto it = names.find(k);
    // A free slot still gets its empty name line and three rates, so every slot takes 4 lines: 120
    // x 4 + 1 date line = 481.
    out << (it == names.end() ? "" : it->second) << "\r\n";
    for (int g = 1; g <= 3; ++g) out << RateText(g * 1000 + k) << "\r\n";
  }
  out << " Tue., Dec. 22, 2026\r\n";
}

// Takes a line number from 1 and stores the amount as given, without multiplying.
void SetLine(EstimateRecord& e, int line, double rate, double units, double number, double amount) {
  e.LineRate[line - 1] = Value(rate);
  e.LineUnits[line - 1] = Value(units);
  e.LineNumber[line - 1] = Value(number);
  e.LineAmount[line - 1] = Value(amount);
}

}  // namespace

real6::Real6 Value(double v) { return real6::Real6FromDouble(v); }

std::string ItemName(int slot) {
  auto it = Names().find(slot);
  return it == Names().end() ? "" : it->second;
}

void WriteRateCard() { WriteCard(Names()); }

void WriteRateCardRenaming(int slot, const std::string& name) {
  auto names = Names();
  // Can also name a slot that was free, since the map adds a missing key.
  names[slot] = name;
  WriteCard(names);
}

EstimateRecord SampleEstimate() {
  EstimateRecord e{};
  e.ProjectName.set("ACME SPRING CAMPAIGN");
  e.ClientName.set("Acme Productions");
  e.ClientAddress[0].set("12 Main Street");
  e.ClientAddress[1].set("Suite 4");
  e.ClientAddress[2].set("Springfield");
  e.ContactName.set("John Smith");
  e.ContactPhone.set("(555) 123-4567");
  e.Remark[0].set("Two day shoot");
  e.Remark[1].set("Client supplies props");
  e.EstimateDate.set("Tue., Dec. 22, 2026");
  e.StartDate.set("Mon., Jan.  4, 2027");
  e.CompletionDate.set("Fri., Jan. 15, 2027");
  e.EstimateBy.set("Mary Jones");
  // Personnel; slot 3 is free on the card, slot 20 named but not used.
  SetLine(e, 1, 450, 2, 1, 900);
  SetLine(e, 2, 650, 2, 1, 1300);
  SetLine(e, 4, 325.5, 2, 2, 1302);
  SetLine(e, 20, 150, 0, 0, 0);
  e.CategoryTotal[0] = Value(3502);
  // Tape: rate x units, the number stays 0.
  SetLine(e, 21, 45, 10, 0, 450);
  SetLine(e, 22, 38.75, 4, 0, 155);
  e.CategoryTotal[1] = Value(605);
  SetLine(e, 41, 1200, 1, 2, 2400);
  e.CategoryTotal[2] = Value(2400);
  // Duplication: a priced line in a slot the card no longer names.
  SetLine(e, 61, 12, 3, 1, 36);
  e.CategoryTotal[3] = Value(36);
  SetLine(e, 81, 2500, 40, 1, 100000);
  e.CategoryTotal[4] = Value(100000);
  SetLine(e, 101, 275, 8, 1, 2200);
  SetLine(e, 120, 95, 6, 1, 570);
  e.CategoryTotal[5] = Value(2770);
  e.MiscText[0].set("Catering");
  e.MiscAmount[0] = Value(350);
  e.MiscAmount[1] = Value(25);  // an item typed with an empty text
  e.MiscText[2].set("Location permit");
  e.MiscAmount[2] = Value(120);
  e.MiscText[3].set("X");
  e.MiscTotal = Value(495);
  // 3502 + 605 + 2400 + 36 + 100000 + 2770 + 495 = 109808.
  e.EstimateTotal = Value(109808);
  return e;
}

// The same name and revision give the same bytes, so tests can compare a filed record with a newly
// built one. Revision 2 has 2 units and an amount of 200.00.
EstimateRecord NamedEstimate(const std::string& name, int revision) {
  EstimateRecord e{};
  e.ProjectName.set(name);
  e.ClientName.set("Client Of " + name.substr(0, 15));
  e.EstimateDate.set("Tue., Dec. 22, 2026");
  SetLine(e, 1, 100, revision, 1, 100.0 * revision);
  e.CategoryTotal[0] = Value(100.0 * revision);
  e.EstimateTotal = Value(100.0 * revision);
  return e;
}

}  // namespace fixture
