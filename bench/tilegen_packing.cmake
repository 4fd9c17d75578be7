# Packing of one scale of 100 to 20,000 synthetic tiles against Python's zipfile appending them.
mp_bench(tilegen_packing_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tilegen_packing.cpp LIBS tilegen_core)
