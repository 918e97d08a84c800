// The estimates both benchmarks file: a client's texts and dates, lines
// priced as the category screens price them, miscellaneous items, and zeros
// everywhere else, as the screens leave an estimate.
#pragma once

#include <string>
#include <vector>

#include "estimate/record.h"
#include "real6/real6.h"

// Acme Productions' estimate with `lines` priced (line L at rate 100 + L,
// 2.5 units, a number of 1 to 3), `misc` miscellaneous items of 350, and
// the category totals and the estimated total summed; no project name.
inline estimate::EstimateRecord FiledEstimate(const std::vector<int>& lines, int misc) {
  estimate::EstimateRecord e{};
  e.ClientName.set("Acme Productions");
  e.ClientAddress[0].set("12 Main Street");
  e.ClientAddress[2].set("Springfield");
  e.ContactName.set("John Smith");
  e.ContactPhone.set("(555) 123-4567");
  e.Remark[0].set("Two day shoot, client supplies props");
  e.EstimateDate.set("Tue., Dec. 22, 2026");
  e.StartDate.set("Mon., Jan.  4, 2027");
  e.CompletionDate.set("Fri., Jan. 15, 2027");
  e.EstimateBy.set("Mary Jones");
  for (int line : lines) {
    const int i = line - 1;
    e.LineRate[i] = real6::Real6FromInt(100 + line);
    e.LineUnits[i] = real6::NumberText("2.5");
    e.LineNumber[i] = real6::Real6FromInt(line % 3 + 1);
    e.LineAmount[i] = real6::Multiply(real6::Multiply(e.LineRate[i], e.LineUnits[i]), e.LineNumber[i]);
    real6::Real6& total = e.CategoryTotal[i / 20];
    total = real6::Add(total, e.LineAmount[i]);
    e.EstimateTotal = real6::Add(e.EstimateTotal, e.LineAmount[i]);
  }
  for (int k = 0; k < misc; ++k) {
    e.MiscText[k].set("Catering, day " + std::to_string(k + 1));
    e.MiscAmount[k] = real6::Real6FromInt(350);
    e.MiscTotal = real6::Add(e.MiscTotal, e.MiscAmount[k]);
  }
  e.EstimateTotal = real6::Add(e.EstimateTotal, e.MiscTotal);
  return e;
}
