# cmake --install puts the wallet's data folder at share/tarn-wallet (found by
# an installed bin/tarn-vault as ../share/tarn-wallet), with the fonts and the
# drawn images, and the desktop entry and icon under the XDG folders.
set(prefix ${BUILD}/install-check-data)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component data --prefix ${prefix}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(data ${prefix}/share/tarn-wallet)
foreach(file
    ${data}/css/tarn.css
    ${data}/icons/hicolor/scalable/apps/app.tarnwallet.Vault.svg
    ${data}/fonts/Inter-Regular.ttf ${data}/fonts/Inter-Medium.ttf ${data}/fonts/Inter-SemiBold.ttf
    ${data}/fonts/Inter-Bold.ttf
    ${data}/brand/mark-96.png ${data}/brand/actions/send-glyph-48.png ${data}/brand/actions/swap-glyph.png
    ${data}/brand/actions/stake-glyph-48.png ${data}/brand/actions/reclaim-glyph-48.png
    ${data}/coins/solana.png
    ${prefix}/share/applications/app.tarnwallet.Vault.desktop
    ${prefix}/share/icons/hicolor/scalable/apps/app.tarnwallet.Vault.svg)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "missing ${file}")
  endif()
endforeach()
file(READ ${prefix}/share/applications/app.tarnwallet.Vault.desktop entry)
foreach(line "Exec=tarn-vault" "Icon=app.tarnwallet.Vault" "Type=Application")
  string(FIND "${entry}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${prefix})
