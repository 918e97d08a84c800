// The operator's filing screens over the estimate book (book/book.h):
// save, find, view, print, browse, list, modify and delete.
#pragma once

#include <cstdint>

#include "store/store.h"

namespace filing {

enum class FindMode { View, Print };

// Back to the start of a run: the book's state and the folder's data set
// forgotten (its lock released), and the estimate's and the rate card's
// state reset (estimate::ResetEstimateState).
// The store keeps its own state; store::InitStore resets it.
void ResetFilingState();

// Opens the book the screens work on (book.h): the folder's data set, or
// creates it in an empty directory; ends the program through AbortProgram
// when neither works. An operator who may not change the book is told so.
void OpenEstimateSet();
// Closes the book; nothing when it never opened.
void CloseEstimateSet();

// Asked before a new estimate is typed: false, once the operator was told
// why, when the book is read only for this operator (a book out of reach
// lets the entry go on: its save asks again).
bool MayFileNewEstimate();
void SaveEstimatePrompt();
void SaveEstimate();
// Gives false when the operator was sent back to the main menu (the rate
// card warning); true otherwise, found or not.
bool FindEstimate(FindMode mode);
void ModifyEstimate();
void DeleteEstimate();
void NextEstimate();
void PreviousEstimate();
void ListEstimates();
void ListEstimateNames();

}  // namespace filing
