# Packings into an archive of 65,000 members killed while they write, on the file system of the
# folder given: build/release/bench/archive_kill_bench FOLDER [KILLS [MEMBERS]].
mp_bench(archive_kill_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_kill.cpp LIBS platform_archive)
