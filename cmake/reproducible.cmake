# Builds that differ only in their directories give the same bytes: the
# debug information and __FILE__ name the sources and the build tree as ".",
# not by where they lie. The build tree's own map comes last, so that it
# wins when the build tree lies inside the sources.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
