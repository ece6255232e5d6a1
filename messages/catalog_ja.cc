// The Japanese catalog: five texts in Japanese, the usage texts without the
// runtime version, and English for the rest. Each line defines the entry
// messages_ja_<key>, exported with C linkage for GetLocalizedMessage, and its
// own text as catalog_ja_<key> for the installer tool.

#define MSG(key, text) \
  extern "C" const char catalog_ja_##key[] = text; \
  extern "C" const char* messages_ja_##key() { return catalog_ja_##key; }
// An entry that holds the English text returns the English entry's text,
// and has no text of its own.
#define AS_ENGLISH(key) \
  extern "C" const char* messages_##key(); \
  extern "C" const char* messages_ja_##key() { return messages_##key(); }

// Supplies the Japanese messages, forwarding many keys to the English functions, so a later edit
// of those English texts shows here too. A MSG text is independent even when its wording is
// English: no_space_system_tmpdir lacks the leading newline of the English one, and installusage
// and uninstallusage take one %s, the program name, where English takes two. CanReplaceMessage
// therefore accepts a Japanese replacement by the placeholders of the text here, not the English
// ones. For ja_JP the lookup misses messages_ja_JP_ok, cuts the tag to ja and stops at
// messages_ja_ok, which returns the English "OK".
AS_ENGLISH(cancel)
MSG(checking_disk_space, "ディスクスペースの容量を検査中...\n")
MSG(checking_java, "Java(TM) 2 Runtime Environment検査中...\n")
AS_ENGLISH(connecting_x11)
AS_ENGLISH(corrupted_zip_file)
MSG(executing_java, "Java(TM) 2 Runtime Environment を起動しています...\n")
MSG(installusage,
    "Usage: '%s' [-options]\n"
    "where options include:\n"
    "    -console\n"
    "        run this application in a console\n"
    "    -silent <state file>\n"
    "        run this application silently using input from the specified file\n"
    "    -savestate <state file>\n"
    "        log state information in the specified file\n"
    "    -javahome <Java(TM) installation directory>\n"
    "        force this application to use the specified Java(TM) installation\n"
    "    -tmpdir <temporary directory>\n"
    "        put all temporary files in the specified directory\n"
    "    -id\n"
    "        print WizardID value to standard output\n"
    "    -h\n"
    "    -help\n"
    "        print this help message\n")
AS_ENGLISH(java_aborted)
AS_ENGLISH(jvm_version_unsupported)
AS_ENGLISH(missing_file_name)
AS_ENGLISH(missing_jvm_dir)
AS_ENGLISH(missing_writable_dir)
AS_ENGLISH(need_more_colors)
AS_ENGLISH(no)
AS_ENGLISH(no_connect_x11)
AS_ENGLISH(no_connect_x11_usage)
AS_ENGLISH(no_find_exec_dir)
AS_ENGLISH(no_find_java)
AS_ENGLISH(no_find_java_range_usage)
AS_ENGLISH(no_find_java_usage)
AS_ENGLISH(no_find_specified_java)
AS_ENGLISH(no_motif_libs)
AS_ENGLISH(no_motif_libs_usage)
AS_ENGLISH(no_resolve_exec_path)
AS_ENGLISH(no_set_specified_working_dir)
MSG(no_space_system_tmpdir,
    "Error: There is not enough free disk space in the '%s' temporary directory.\n"
    "%s bytes are required and only %s bytes are available.\n")
AS_ENGLISH(no_valid_arg)
AS_ENGLISH(no_writable_dir)
AS_ENGLISH(no_writable_system_tmpdir)
AS_ENGLISH(no_writable_system_tmpdir_usage)
MSG(no_write_file, "Error: '%s' を書き込めませんでした: %s。\n")
AS_ENGLISH(ok)
MSG(pass_arguments_usage,
    "    -- <インストーラの引数>\n"
    "        続く引数を入力したとおりにインストーラに渡します\n")
AS_ENGLISH(performing_cleanup)
MSG(refused_specified_java,
    "エラー: '%s' の Java(TM) 2 Runtime Environment はバージョン %s です。"
    "このアプリケーションでは使用できません。\n")
AS_ENGLISH(setup_already_started)
AS_ENGLISH(setup_no_files)
AS_ENGLISH(setup_title)
AS_ENGLISH(uninstall_already_started)
AS_ENGLISH(uninstall_no_files)
AS_ENGLISH(uninstall_title)
MSG(uninstallusage,
    "Usage: '%s' [-options]\n"
    "where options include:\n"
    "    -console\n"
    "        run this application in a console\n"
    "    -silent \n"
    "        run this application silently \n"
    "    -javahome <Java(TM) installation directory>\n"
    "        force this application to use the specified Java(TM) installation\n"
    "    -tmpdir <temporary directory>\n"
    "        put all temporary files in the specified directory\n"
    "    -h\n"
    "    -help\n"
    "        print this help message\n")
MSG(unsafe_tmpdir,
    "Error: '%s' は安全な一時ディレクトリではありません。"
    "別のユーザーが所有しているか、"
    "スティッキービットなしで他のユーザーも書き込めます。\n")
AS_ENGLISH(unzipping_files)
AS_ENGLISH(unzipping_java_files)
AS_ENGLISH(yes)
MSG(tmpdir_noexec,
    "Error: 一時ディレクトリ '%s' からはプログラムを実行できません。"
    "ファイルシステムが noexec でマウントされています。\n")
MSG(tmpdir_too_long,
    "Error: 一時ディレクトリ '%s' のパスが長すぎて、"
    "インストールファイルの名前が収まりません。\n")
MSG(no_status_window, "Motif ライブラリを読み込めないため、状態ウィンドウなしで続行します。\n")
MSG(runtime_needs_glibc,
    "Error: このインストーラの Java ランタイムには GNU C ライブラリ (glibc) のバージョン %s "
    "以降が必要です。このシステムのバージョンは %s です。\n")
MSG(java_exec_failed, "Error: '%s' から Java を起動できませんでした: %s。\n")
MSG(java_command_too_long, "Java のコマンド行がシステムの受け付ける長さを超えています")
