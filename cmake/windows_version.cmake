# The oldest Windows the program runs on: Vista (6.0). Every function it
# imports is there from Vista on (objdump -p on rtpentry.exe lists them);
# the headers offer nothing newer, and the executable's header says 6.0, so
# that an older Windows refuses it with its own message instead of failing
# at a missing import.
add_compile_definitions(_WIN32_WINNT=0x0600 WINVER=0x0600)
add_link_options(LINKER:--major-subsystem-version,6,--minor-subsystem-version,0
                 LINKER:--major-os-version,6,--minor-os-version,0)
