# Re-cutting a 12 000 x 12 000 map of 1000 x 1000 sheets into 768 x 768 sheets, side by side with
# gdal_retile.py and vips: build/release/bench/slicer_bench [work folder].
mp_bench(slicer_bench SOURCES slicer_bench.cpp LIBS slicer_core platform_images common_core)
