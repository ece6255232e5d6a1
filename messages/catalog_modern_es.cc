// The reviewed Spanish texts, taken before the Spanish catalog's when the
// launcher asks for them (SetModernTexts): every key of the English catalog,
// with the English text's placeholders in the same order. Each line defines
// the entry messages_modern_es_<key>, exported with C linkage.

#define MSG(key, text) \
  extern "C" const char* messages_modern_es_##key() { return text; }

// Supplies Spanish wording as UTF-8 string literals, one small function per key, so callers get a
// pointer to static storage that they must neither free nor modify. Arguments are matched to %s by
// position: no_space_system_tmpdir takes the directory, the bytes needed, then the bytes free, and
// swapping the last two would still compile but report wrong figures. Texts end in a newline
// except the labels, such as ok and setup_title, and the fragment java_command_too_long. A
// misspelled key also compiles, but the lookup then misses it and falls back to the catalog's
// text. Rewording installusage means updating its expected-text file under
// messages/catalog_testing.
MSG(cancel, "Cancelar")
MSG(checking_disk_space, "Comprobando el espacio disponible en el disco...\n")
MSG(checking_java, "Comprobando Java...\n")
MSG(connecting_x11, "Conectando con el servidor X11 «%s».\n")
MSG(corrupted_zip_file, "Error: El archivo «%s» parece estar dañado.\n")
MSG(executing_java, "Iniciando Java...\n")
MSG(installusage,
    "Uso: '%s' [-opciones]\n"
    "donde las opciones son:\n"
    "    -console\n"
    "        ejecutar esta aplicación en una consola\n"
    "    -silent <archivo de estado>\n"
    "        ejecutar esta aplicación sin preguntas, con las respuestas\n"
    "        del archivo indicado\n"
    "    -savestate <archivo de estado>\n"
    "        guardar la información de estado en el archivo indicado\n"
    "    -javahome <carpeta de instalación de Java (%s o posterior)>\n"
    "        obligar a esta aplicación a usar la instalación de Java indicada\n"
    "    -tmpdir <carpeta temporal>\n"
    "        guardar todos los archivos temporales en la carpeta indicada\n"
    "    -id\n"
    "        escribir el valor de WizardID en la salida estándar\n"
    "    -h\n"
    "    -help\n"
    "        mostrar este mensaje de ayuda\n")
MSG(java_aborted, "Error: La máquina virtual Java(TM) ha terminado de forma anómala.\n")
MSG(jvm_version_unsupported, "Error: La versión de la máquina virtual Java(TM) no es compatible.\n")
MSG(missing_file_name, "Error: «%s» debe ir seguido de un nombre de archivo.\n")
MSG(missing_jvm_dir, "Error: «%s» debe ir seguido de una carpeta de instalación de Java(TM).\n")
MSG(missing_writable_dir, "Error: «%s» debe ir seguido de una carpeta en la que se pueda escribir.\n")
MSG(need_more_colors,
    "Este equipo tiene menos de 256 colores. Esta aplicación necesita al menos\n"
    "256 colores para mostrar sus ventanas.\n"
    "\n"
    "¿Desea ejecutar esta aplicación en modo de consola?\n")
MSG(no, "No")
MSG(no_connect_x11, "Error: No se puede conectar con el servidor X11 «%s».\n")
MSG(no_connect_x11_usage,
    "Compruebe que la variable de entorno DISPLAY es correcta o vuelva a\n"
    "ejecutar esta aplicación de esta forma:\n"
    "    '%s' -console\n")
MSG(no_find_exec_dir, "Error: No se encuentra la carpeta del ejecutable.\n")
MSG(no_find_java, "Error: No se encuentra la versión necesaria de Java.\n")
MSG(no_find_java_range_usage,
    "Esta aplicación necesita una versión de %s a %s de Java. Si no tiene\n"
    "instalado el Java necesario, puede descargarlo del sitio web siguiente:\n"
    "    %s\n"
    "Si ya tiene instalado el Java necesario, vuelva a ejecutar esta aplicación\n"
    "de esta forma:\n"
    "    '%s' -javahome <carpeta de instalación de Java>\n")
MSG(no_find_java_usage,
    "Esta aplicación necesita la versión %s o posterior de Java. Si no tiene\n"
    "instalado el Java necesario, puede descargarlo del sitio web siguiente:\n"
    "    %s\n"
    "Si ya tiene instalado el Java necesario, vuelva a ejecutar esta aplicación\n"
    "de esta forma:\n"
    "    '%s' -javahome <carpeta de instalación de Java>\n")
MSG(no_find_specified_java, "Error: No se encuentra la versión necesaria de Java en «%s».\n")
MSG(no_motif_libs, "Error: No se encuentran las bibliotecas de Motif necesarias.\n")
MSG(no_motif_libs_usage,
    "Compruebe que la variable de entorno LD_LIBRARY_PATH incluye las carpetas\n"
    "que contienen las bibliotecas de Motif.\n")
MSG(no_resolve_exec_path, "Error: No se puede determinar la ruta absoluta de esta aplicación.\n")
MSG(no_set_specified_working_dir, "Error: No se puede cambiar la carpeta de trabajo a «%s».\n")
MSG(no_space_system_tmpdir,
    "Error: No hay espacio libre suficiente en la carpeta temporal «%s».\n"
    "Se necesitan %s bytes y solo hay %s bytes disponibles.\n")
MSG(no_valid_arg, "Error: «%s» no es un argumento válido.\n")
MSG(no_writable_dir, "Error: «%s» no es una carpeta en la que se pueda escribir.\n")
MSG(no_writable_system_tmpdir, "Error: No se puede escribir en la carpeta temporal «%s».\n")
MSG(no_writable_system_tmpdir_usage,
    "Vuelva a ejecutar esta aplicación de esta forma:\n"
    "    '%s' -tmpdir <carpeta temporal>\n")
MSG(no_write_file, "Error: No se ha podido escribir «%s»: %s.\n")
MSG(ok, "Aceptar")
MSG(pass_arguments_usage,
    "    -- <argumentos del instalador>\n"
    "        pasar al instalador los argumentos que siguen, tal como se escriben\n")
MSG(performing_cleanup, "Eliminando los archivos temporales...\n")
MSG(refused_specified_java,
    "Error: El Java de «%s» es la versión %s, que esta aplicación no puede usar.\n")
MSG(setup_already_started, "Ya hay otra instalación en curso. Se cierra esta.\n")
MSG(setup_no_files, "Error: No hay archivos que instalar.\n")
MSG(setup_title, "Instalación")
MSG(tmpdir_noexec,
    "Error: No se pueden ejecutar programas desde la carpeta temporal «%s»: su sistema de "
    "archivos está montado con noexec.\n")
MSG(tmpdir_too_long,
    "Error: La ruta de la carpeta temporal «%s» es demasiado larga para los nombres de los "
    "archivos de instalación.\n")
MSG(uninstall_already_started, "Ya hay otra desinstalación en curso. Se cierra esta.\n")
MSG(uninstall_no_files, "No hay archivos que desinstalar.\n")
MSG(uninstall_title, "Desinstalación")
MSG(uninstallusage,
    "Uso: '%s' [-opciones]\n"
    "donde las opciones son:\n"
    "    -console\n"
    "        ejecutar esta aplicación en una consola\n"
    "    -silent\n"
    "        ejecutar esta aplicación sin preguntas\n"
    "    -javahome <carpeta de instalación de Java (%s o posterior)>\n"
    "        obligar a esta aplicación a usar la instalación de Java indicada\n"
    "    -tmpdir <carpeta temporal>\n"
    "        guardar todos los archivos temporales en la carpeta indicada\n"
    "    -h\n"
    "    -help\n"
    "        mostrar este mensaje de ayuda\n")
MSG(unsafe_tmpdir,
    "Error: «%s» no es una carpeta temporal segura: pertenece a otro usuario, "
    "u otros usuarios pueden escribir en ella sin el bit sticky.\n")
MSG(unzipping_files, "Extrayendo los archivos de instalación...\n")
MSG(unzipping_java_files, "Extrayendo los archivos del entorno de ejecución de Java...\n")
MSG(verb_damaged_entry, "Error: La entrada «%s» del archivo «%s» está dañada.\n")
MSG(verb_digest_mismatch, "Error: El resumen del archivo «%s» no es el de sus entradas.\n")
MSG(verb_dir_not_empty, "Error: «%s» existe y no es una carpeta vacía.\n")
MSG(verbs_usage,
    "    --setup-list\n"
    "        mostrar los nombres de los archivos que lleva este archivo\n"
    "    --setup-extract <carpeta>\n"
    "        extraer los archivos en la carpeta indicada, nueva o vacía\n"
    "    --setup-check\n"
    "        comprobar que todos los archivos que lleva este archivo están intactos\n"
    "    --setup-info\n"
    "        mostrar el título, el perfil, la versión del lanzador y el resumen\n")
MSG(yes, "Sí")
MSG(no_status_window,
    "No se pueden cargar las bibliotecas de Motif: se continúa sin la ventana de estado.\n")
MSG(runtime_needs_glibc,
    "Error: El entorno de ejecución de Java de este instalador necesita la versión %s o "
    "posterior de la biblioteca de C de GNU (glibc); este sistema tiene la %s.\n")
MSG(java_exec_failed, "Error: No se ha podido iniciar Java desde «%s»: %s.\n")
MSG(java_command_too_long, "la línea de órdenes de Java es más larga de lo que admite el sistema")
