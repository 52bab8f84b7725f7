# The code's layers, each a folder under src/, and the folders whose headers
# each layer's code may include: its own and those of the layers below it.
# Read by the build (one include root a layer) and by the layer check
# (tests/layers/check_layers.cmake).
set(TARVEX_LAYERS platform package actions app inspect tools)
set(TARVEX_LAYER_SEES_platform platform)
set(TARVEX_LAYER_SEES_package platform package)
set(TARVEX_LAYER_SEES_actions platform package actions)
set(TARVEX_LAYER_SEES_app platform package actions app)
set(TARVEX_LAYER_SEES_inspect platform package inspect)
set(TARVEX_LAYER_SEES_tools platform package inspect tools)
# Headers that their layer keeps to itself: what the file facility throws
# is the platform's own; code above it gets a Failure (platform::Guard).
set(TARVEX_LAYER_OWN_HEADERS platform/file_error.h)
