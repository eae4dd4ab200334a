# The application's identity, written once. The compiled-in configuration, the Windows
# resources, the desktop entry and the package all take their values from here.
set(TAVLIN_PRODUCT_NAME "Tavlin")
set(TAVLIN_VERSION "0.1.0")
set(TAVLIN_IDENTIFIER "com.quillbank.agent")
set(TAVLIN_COMPANY "quillbank")
set(TAVLIN_AUTHORS "Tavlin")
set(TAVLIN_DESCRIPTION "The Tavlin Agent desktop shell")
set(TAVLIN_PACKAGE_NAME "tavlin-desktop")
