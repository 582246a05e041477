# The macOS application bundle: a menu-bar app (no Dock icon) with its fonts inside, made
# self-contained by Qt's deploy step, signed, and packed into a disk image by CPack.
#
# The Info.plist is generated on every platform, so that the Linux build checks it too.

set(ORVEL_BUNDLE_ID "app.orvel.Orvel")  # the AppStream id
set(ORVEL_BUNDLE_EXECUTABLE "Orvel")
configure_file(${PROJECT_SOURCE_DIR}/packaging/Info.plist.in ${PROJECT_BINARY_DIR}/Info.plist @ONLY)

# The font files the panel is drawn with, as the bundle carries them.
set(ORVEL_BUNDLED_FONTS
  Inter-Regular.otf Inter-Medium.otf Inter-SemiBold.otf Inter-Bold.otf MaterialIcons-Regular.ttf)
set(ORVEL_FONTS_DIR "" CACHE PATH "A folder with the fonts to bundle (Inter, Material Icons)")

# Sets `out` to the full paths of the bundled fonts; fails the configuration when one is missing.
function(orvel_find_bundled_fonts out)
  set(found "")
  foreach(name ${ORVEL_BUNDLED_FONTS})
    string(MAKE_C_IDENTIFIER ${name} id)
    find_file(ORVEL_FONT_${id} ${name}
      HINTS ${ORVEL_FONTS_DIR}
      PATHS $ENV{HOME}/Library/Fonts /Library/Fonts
            /usr/share/fonts/opentype/inter /usr/share/fonts/truetype/inter
            /usr/share/fonts/truetype/material-design-icons-iconfont
      NO_DEFAULT_PATH)
    if(NOT ORVEL_FONT_${id})
      message(FATAL_ERROR "${name} not found: set ORVEL_FONTS_DIR to a folder that holds "
                          "${ORVEL_BUNDLED_FONTS}")
    endif()
    list(APPEND found ${ORVEL_FONT_${id}})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Makes `target` the application bundle with the install and deploy steps that complete it.
function(orvel_macos_bundle target)
  orvel_find_bundled_fonts(fonts)
  target_sources(${target} PRIVATE ${fonts})
  set_source_files_properties(${fonts} PROPERTIES MACOSX_PACKAGE_LOCATION Resources/fonts)
  set_target_properties(${target} PROPERTIES
    MACOSX_BUNDLE TRUE
    OUTPUT_NAME ${ORVEL_BUNDLE_EXECUTABLE}
    MACOSX_BUNDLE_INFO_PLIST ${PROJECT_BINARY_DIR}/Info.plist
    MACOSX_BUNDLE_GUI_IDENTIFIER ${ORVEL_BUNDLE_ID}
    MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
    MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
    XCODE_ATTRIBUTE_PRODUCT_BUNDLE_IDENTIFIER ${ORVEL_BUNDLE_ID})

  # Qt's frameworks and plugins copied into the installed bundle (macdeployqt underneath).
  if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
    qt_generate_deploy_app_script(TARGET ${target} OUTPUT_SCRIPT deploy NO_UNSUPPORTED_PLATFORM_ERROR)
  else()
    qt_generate_deploy_app_script(TARGET ${target} FILENAME_VARIABLE deploy NO_UNSUPPORTED_PLATFORM_ERROR)
  endif()
  install(SCRIPT ${deploy})

  # Deploying rewrites the binaries, so the signature comes last. "-" signs ad hoc, which
  # runs on the machine that built it; a Developer ID identity signs for distribution, with
  # the hardened runtime and the secure timestamp that notarization asks for.
  set(ORVEL_CODESIGN_IDENTITY "-" CACHE STRING "codesign identity for the installed bundle")
  if(ORVEL_CODESIGN_IDENTITY STREQUAL "-")
    set(sign_options "")
  else()
    set(sign_options "--options runtime --timestamp")
  endif()
  install(CODE "
    set(app \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ORVEL_BUNDLE_EXECUTABLE}.app\")
    execute_process(COMMAND codesign --force --deep ${sign_options}
                            --sign \"${ORVEL_CODESIGN_IDENTITY}\" \"\${app}\"
                    RESULT_VARIABLE signed)
    if(NOT signed EQUAL 0)
      message(FATAL_ERROR \"codesign failed for \${app}\")
    endif()")
endfunction()
