# Part of `cmake --build --preset run`: makes the data folder DATA when it
# is missing and copies the sample rate card SAMPLE_CARD in when the folder
# has no card yet, so that an estimate can be priced and filed at once.
file(MAKE_DIRECTORY "${DATA}")
if(NOT EXISTS "${DATA}/CQ-RATES.DAT")
  file(COPY "${SAMPLE_CARD}" DESTINATION "${DATA}")
endif()
