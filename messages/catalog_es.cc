// The Spanish catalog: it has no uninstallusage (lookups fall back to the
// English one) and keeps the uninstaller's usage text under the key usage.
// Each line defines the entry messages_es_<key>, exported with C linkage for
// GetLocalizedMessage, and its own text as catalog_es_<key> for the tool.

#define MSG(key, text) \
  extern "C" const char catalog_es_##key[] = text; \
  extern "C" const char* messages_es_##key() { return catalog_es_##key; }
// An entry that holds the English text returns the English entry's text,
// and has no text of its own.
#define AS_ENGLISH(key) \
  extern "C" const char* messages_##key(); \
  extern "C" const char* messages_es_##key() { return messages_##key(); }

// Supplies the Spanish messages, which FindEntry reaches for es and, by cutting the tag, for
// es_MX. AS_ENGLISH entries end the lookup in this language yet return the English array, so ok
// has no catalog_es_ok. Texts must stay UTF-8, because Convert reads them as such and empties a
// whole message when the locale's code set lacks one character: without í, "Sí" becomes "" while
// "Cancelar" survives. Placeholders are checked against the text found for the language:
// installusage takes one %s here but two in English. The key usage exists only in Spanish, so an
// English lookup of it gives an empty string.
MSG(cancel, "Cancelar")
MSG(checking_disk_space, "Detiendo espacio disposible de disco...\n")
MSG(checking_java, "Detiendo Java(TM) 2 Runtime Environment...\n")
MSG(connecting_x11, "Conectando al servidor de X11 «%s».\n")
MSG(corrupted_zip_file, "Error: El archivo «%s» parece corrompido.\n")
MSG(executing_java, "Lanzando Java(TM) 2 Runtime Environment...\n")
MSG(installusage,
    "Tratamiento: '%s' [-opciones]\n"
    "donde opciones incluyen:\n"
    "    -console\n"
    "        correr esta aplicación en consola\n"
    "    -silent <archivo de estato>\n"
    "        correr esta aplicación silenciosamente con la entrada\n"
    "        del archivo especificado\n"
    "    -savestate <archivo de estato>\n"
    "        registrar información de estato en el archivo\n"
    "        especificado\n"
    "    -javahome <carpeta instalación de Java(TM)>\n"
    "        forzar esta aplicación a usar la instalación\n"
    "        de Java(TM) especificada\n"
    "    -tmpdir <carpeta temporal>\n"
    "        poner los archivos temporales en la carpeta especificada\n"
    "    -id\n"
    "        print WizardID value to standard output\n"
    "    -h\n"
    "    -help\n"
    "        imprimir esta mensaje\n")
MSG(java_aborted, "Error: La Java(TM) Virtual Machine ha abortado.\n")
MSG(jvm_version_unsupported, "Error: La Java(TM) Virtual Machine no es una versión apoyada.\n")
MSG(missing_file_name, "Error: «%s» debe ser seguido por una ruta de archivo.\n")
MSG(missing_jvm_dir, "Error: «%s» debe ser seguido por una carpeta instalación de Java(TM).\n")
MSG(missing_writable_dir, "Error: «%s» debe ser seguido por una carpeta escrita.\n")
MSG(need_more_colors,
    "Esta computadora tiene menos de 256 colores. A menos de 256 colores es\n"
    "requerido para correr esta aplicación ventanas.\n"
    "\n"
    "¿Quieres correr esta aplicación en modo de consola?\n")
AS_ENGLISH(no)
MSG(no_connect_x11, "Error: No poder conectar al servidor de X11 «%s».\n")
MSG(no_connect_x11_usage,
    "Deten que la variable ambiente DISPLAY es correcta o intenta esta\n"
    "aplicación con el tratamiento siguiente:\n"
    "    '%s' -console\n")
MSG(no_find_exec_dir, "Error: No poder encontrar la carpeta de esta aplicación.\n")
MSG(no_find_java, "Error: No poder encontrar la versión requerida de la Java(TM) 2 Runtime Environment.\n")
MSG(no_find_java_range_usage,
    "Esta aplicación requiere una versión de %s a %s de la\n"
    "Java(TM) 2 Runtime Environment. Si la Java(TM) 2 Runtime Environment\n"
    "requerida no es instalada, puedes descargarla del sitio web\n"
    "siguiente:\n"
    "    %s\n"
    "O si ya tienes la Java(TM) 2 Runtime Environment requerida instalada,\n"
    "intenta recorrer esta aplicación con el tratamiento siguiente:\n"
    "    '%s' -javahome <carpeta instalación de Java(TM)>\n")
MSG(no_find_java_usage,
    "Esta aplicación requiere la versión %s o más alta de la\n"
    "Java(TM) 2 Runtime Environment. Si la Java(TM) 2 Runtime Environment\n"
    "requerida no es instalada, puedes descargarla del sitio web\n"
    "siguiente:\n"
    "    %s\n"
    "O si ya tienes la Java(TM) 2 Runtime Environment requerida instalada,\n"
    "intenta recorrer esta aplicación con el tratamiento siguiente:\n"
    "    '%s' -javahome <carpeta instalación de Java(TM)>\n")
MSG(no_find_specified_java,
    "Error: No poder encontrar la versión requerida de la Java(TM) 2 Runtime Environment en «%s».\n")
MSG(no_motif_libs, "Error: No poder encontrar los binarios de Motif.\n")
MSG(no_motif_libs_usage,
    "Deten que la variable ambiente LD_LIBRARY_PATH incluye las carpetas que\n"
    "contiene los binarios de Motif.\n")
MSG(no_resolve_exec_path, "Error: No poder resolver la ruta absoluta de esta aplicación.\n")
MSG(no_set_specified_working_dir, "Error: No poder cambiar la carpeta actual a «%s».\n")
MSG(no_space_system_tmpdir,
    "Error: No hay espacio bastante en la carpeta temporal «%s».\n"
    "%s bytes son requeridos y %s bytes disonible sólo.\n")
MSG(no_valid_arg, "Error: «%s» no es un argumento válido.\n")
MSG(no_writable_dir, "Error: «%s» no es una carpeta escrita.\n")
MSG(no_writable_system_tmpdir, "Error: La carpeta temporal «%s» no es una carpeta escrita.\n")
MSG(no_writable_system_tmpdir_usage,
    "Intenta recorrer esta aplicación con el tratamiento siguiente:\n"
    "    '%s' -tmpdir <carpeta temporal>\n")
MSG(no_write_file, "Error: No se pudo escribir «%s»: %s.\n")
AS_ENGLISH(ok)
MSG(pass_arguments_usage,
    "    -- <argumentos del instalador>\n"
    "        pasar al instalador los argumentos que siguen, tal como se escriben\n")
MSG(performing_cleanup, "Borrando archivos temporales...\n")
MSG(refused_specified_java,
    "Error: La Java(TM) 2 Runtime Environment en «%s» es de la versión %s, que esta aplicación\n"
    "no puede usar.\n")
AS_ENGLISH(setup_already_started)
MSG(setup_no_files, "No hay ningún archivos que requiere instalación.\n")
MSG(setup_title, "Instalación")
AS_ENGLISH(uninstall_already_started)
MSG(uninstall_no_files, "No hay ningún archivos que requiere desinstalación.\n")
MSG(uninstall_title, "Desinstalación")
MSG(unsafe_tmpdir,
    "Error: «%s» no es una carpeta temporal segura: pertenece a otro usuario, "
    "o otros pueden escribir en ella sin el bit sticky.\n")
MSG(unzipping_files, "Extraendo archivos de instalación...\n")
MSG(unzipping_java_files, "Extraendo archivos de Java(TM) Runtime Environment...\n")
MSG(usage,
    "Tratamiento: '%s' [-opciones]\n"
    "donde opciones incluyen:\n"
    "    -console\n"
    "        correr esta aplicación en consola\n"
    "    -silent \n"
    "        correr esta aplicación silenciosamente \n"
    "    -javahome <carpeta instalación de Java(TM)>\n"
    "        forzar esta aplicación a usar la instalación\n"
    "        de Java(TM) especificada\n"
    "    -tmpdir <carpeta temporal>\n"
    "        poner los archivos temporales en la carpeta especificada\n"
    "    -h\n"
    "    -help\n"
    "        imprimir esta mensaje\n")
MSG(yes, "Sí")
MSG(tmpdir_noexec,
    "Error: No se pueden ejecutar programas desde la carpeta temporal «%s»: su sistema de "
    "archivos está montado con noexec.\n")
MSG(tmpdir_too_long,
    "Error: La ruta de la carpeta temporal «%s» es demasiado larga para los nombres de los "
    "archivos de instalación.\n")
MSG(no_status_window,
    "No se pueden cargar las bibliotecas de Motif: se continúa sin la ventana de estado.\n")
MSG(runtime_needs_glibc,
    "Error: El entorno de ejecución de Java de este instalador necesita la versión %s o "
    "posterior de la biblioteca de C de GNU (glibc); este sistema tiene la %s.\n")
MSG(java_exec_failed, "Error: No se pudo iniciar Java desde «%s»: %s.\n")
MSG(java_command_too_long, "la línea de órdenes de Java es más larga de lo que admite el sistema")
