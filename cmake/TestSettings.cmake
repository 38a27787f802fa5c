# Read by CTest (TEST_INCLUDE_FILES, cmake/KxTesting.cmake) before the tests
# of a folder run: the settings of the system that a shell may hold and no
# test may inherit, unset in CTest's own environment. A test that needs one
# sets it itself.
#   KX_INFLATE_LIMIT: raises what an import inflates; the rows a test
#   expects refused would pass.
unset(ENV{KX_INFLATE_LIMIT})
