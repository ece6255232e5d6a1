// The reviewed Japanese texts, taken before the Japanese catalog's when the
// launcher asks for them (SetModernTexts): every key of the English catalog,
// each in Japanese, with the English text's placeholders in the same order.
// Each line defines the entry messages_modern_ja_<key>, exported with C
// linkage.

#define MSG(key, text) \
  extern "C" const char* messages_modern_ja_##key() { return text; }

// Supplies Japanese wording as UTF-8 literals, which the lookup converts when the locale's code
// set differs, so setup_title comes out as EUC-JP bytes unless the UTF-8 locale is kept. New
// wording should stay within characters EUC-JP can hold, since a message that cannot be converted
// may come back empty. Placeholders are filled by position, so sentences are built around that
// order: verb_damaged_entry names the entry first and puts its file in parentheses after it.
// Adjacent literals without \n, as in unsafe_tmpdir, join into one output line. The ok label stays
// ASCII, and the tests exempt it alone from needing non-ASCII text.
MSG(cancel, "キャンセル")
MSG(checking_disk_space, "ディスクの空き容量を確認しています...\n")
MSG(checking_java, "Java を確認しています...\n")
MSG(connecting_x11, "X11 サーバー '%s' に接続しています。\n")
MSG(corrupted_zip_file, "エラー: ファイル '%s' は壊れているようです。\n")
MSG(executing_java, "Java を起動しています...\n")
MSG(installusage,
    "使い方: '%s' [-オプション]\n"
    "オプション:\n"
    "    -console\n"
    "        このアプリケーションをコンソールで実行します\n"
    "    -silent <状態ファイル>\n"
    "        指定したファイルの入力を使い、このアプリケーションを対話なしで実行します\n"
    "    -savestate <状態ファイル>\n"
    "        状態の情報を指定したファイルに記録します\n"
    "    -javahome <Java (%s 以降) のインストールディレクトリ>\n"
    "        指定した Java のインストールをこのアプリケーションに使わせます\n"
    "    -tmpdir <一時ディレクトリ>\n"
    "        一時ファイルをすべて指定したディレクトリに置きます\n"
    "    -id\n"
    "        WizardID の値を標準出力に書き出します\n"
    "    -h\n"
    "    -help\n"
    "        このヘルプを表示します\n")
MSG(java_aborted, "エラー: Java(TM) 仮想マシンが異常終了しました。\n")
MSG(jvm_version_unsupported, "エラー: この Java(TM) 仮想マシンのバージョンはサポートされていません。\n")
MSG(missing_file_name, "エラー: '%s' の後にファイル名を指定してください。\n")
MSG(missing_jvm_dir, "エラー: '%s' の後に Java(TM) のインストールディレクトリを指定してください。\n")
MSG(missing_writable_dir, "エラー: '%s' の後に書き込み可能なディレクトリを指定してください。\n")
MSG(need_more_colors,
    "このコンピュータの表示色は 256 色未満です。このアプリケーションのウィンドウを\n"
    "表示するには 256 色以上が必要です。\n"
    "\n"
    "このアプリケーションをコンソールモードで実行しますか？\n")
MSG(no, "いいえ")
MSG(no_connect_x11, "エラー: X11 サーバー '%s' に接続できません。\n")
MSG(no_connect_x11_usage,
    "環境変数 DISPLAY が正しく設定されているか確認するか、次のように\n"
    "このアプリケーションを実行し直してください:\n"
    "    '%s' -console\n")
MSG(no_find_exec_dir, "エラー: 実行ファイルのディレクトリが見つかりません。\n")
MSG(no_find_java, "エラー: 必要なバージョンの Java が見つかりません。\n")
MSG(no_find_java_range_usage,
    "このアプリケーションには Java の %s から %s までのバージョンが必要です。\n"
    "必要な Java がインストールされていない場合は、次の Web サイトから\n"
    "ダウンロードできます:\n"
    "    %s\n"
    "必要な Java がすでにインストールされている場合は、次のように\n"
    "このアプリケーションを実行し直してください:\n"
    "    '%s' -javahome <Java のインストールディレクトリ>\n")
MSG(no_find_java_usage,
    "このアプリケーションには Java のバージョン %s 以降が必要です。\n"
    "必要な Java がインストールされていない場合は、次の Web サイトから\n"
    "ダウンロードできます:\n"
    "    %s\n"
    "必要な Java がすでにインストールされている場合は、次のように\n"
    "このアプリケーションを実行し直してください:\n"
    "    '%s' -javahome <Java のインストールディレクトリ>\n")
MSG(no_find_specified_java, "エラー: '%s' に必要なバージョンの Java が見つかりません。\n")
MSG(no_motif_libs, "エラー: 必要な Motif ライブラリが見つかりません。\n")
MSG(no_motif_libs_usage,
    "環境変数 LD_LIBRARY_PATH に Motif ライブラリのあるディレクトリが\n"
    "含まれているか確認してください。\n")
MSG(no_resolve_exec_path, "エラー: このアプリケーションの絶対パスを求められませんでした。\n")
MSG(no_set_specified_working_dir, "エラー: 作業ディレクトリを '%s' に変更できませんでした。\n")
MSG(no_space_system_tmpdir,
    "エラー: 一時ディレクトリ '%s' のディスクの空き容量が足りません。\n"
    "%s バイトが必要ですが、空きは %s バイトしかありません。\n")
MSG(no_valid_arg, "エラー: '%s' は有効な引数ではありません。\n")
MSG(no_writable_dir, "エラー: '%s' は書き込み可能なディレクトリではありません。\n")
MSG(no_writable_system_tmpdir, "エラー: 一時ディレクトリ '%s' に書き込めません。\n")
MSG(no_writable_system_tmpdir_usage,
    "次のようにこのアプリケーションを実行し直してください:\n"
    "    '%s' -tmpdir <一時ディレクトリ>\n")
MSG(no_write_file, "エラー: '%s' を書き込めませんでした: %s。\n")
MSG(ok, "OK")
MSG(pass_arguments_usage,
    "    -- <インストーラの引数>\n"
    "        続く引数を入力したとおりにインストーラに渡します\n")
MSG(performing_cleanup, "一時ファイルを削除しています...\n")
MSG(refused_specified_java,
    "エラー: '%s' の Java はバージョン %s で、このアプリケーションでは使用できません。\n")
MSG(setup_already_started, "別のインストールがすでに実行中です。終了します。\n")
MSG(setup_no_files, "エラー: インストールが必要なファイルはありません。\n")
MSG(setup_title, "セットアップ")
MSG(tmpdir_noexec,
    "エラー: 一時ディレクトリ '%s' からはプログラムを実行できません。"
    "ファイルシステムが noexec でマウントされています。\n")
MSG(tmpdir_too_long,
    "エラー: 一時ディレクトリ '%s' のパスが長すぎて、"
    "インストールファイルの名前が収まりません。\n")
MSG(uninstall_already_started, "別のアンインストールがすでに実行中です。終了します。\n")
MSG(uninstall_no_files, "アンインストールが必要なファイルはありません。\n")
MSG(uninstall_title, "アンインストール")
MSG(uninstallusage,
    "使い方: '%s' [-オプション]\n"
    "オプション:\n"
    "    -console\n"
    "        このアプリケーションをコンソールで実行します\n"
    "    -silent\n"
    "        このアプリケーションを対話なしで実行します\n"
    "    -javahome <Java (%s 以降) のインストールディレクトリ>\n"
    "        指定した Java のインストールをこのアプリケーションに使わせます\n"
    "    -tmpdir <一時ディレクトリ>\n"
    "        一時ファイルをすべて指定したディレクトリに置きます\n"
    "    -h\n"
    "    -help\n"
    "        このヘルプを表示します\n")
MSG(unsafe_tmpdir,
    "エラー: '%s' は安全な一時ディレクトリではありません。"
    "別のユーザーが所有しているか、"
    "スティッキービットなしで他のユーザーも書き込めます。\n")
MSG(unzipping_files, "インストールファイルを展開しています...\n")
MSG(unzipping_java_files, "Java ランタイムのファイルを展開しています...\n")
MSG(verb_damaged_entry, "エラー: エントリ '%s' (ファイル '%s') が壊れています。\n")
MSG(verb_digest_mismatch, "エラー: ファイル '%s' のダイジェストがエントリのものと一致しません。\n")
MSG(verb_dir_not_empty, "エラー: '%s' は存在し、空のディレクトリではありません。\n")
MSG(verbs_usage,
    "    --setup-list\n"
    "        このファイルが持つファイルの名前を表示します\n"
    "    --setup-extract <ディレクトリ>\n"
    "        指定した新しいまたは空のディレクトリにファイルを展開します\n"
    "    --setup-check\n"
    "        このファイルが持つすべてのファイルが壊れていないか確認します\n"
    "    --setup-info\n"
    "        タイトル、プロファイル、ランチャーのバージョン、ダイジェストを表示します\n")
MSG(yes, "はい")
MSG(no_status_window, "Motif ライブラリを読み込めないため、状態ウィンドウなしで続行します。\n")
MSG(runtime_needs_glibc,
    "エラー: このインストーラの Java ランタイムには GNU C ライブラリ (glibc) のバージョン %s "
    "以降が必要です。このシステムのバージョンは %s です。\n")
MSG(java_exec_failed, "エラー: '%s' から Java を起動できませんでした: %s。\n")
MSG(java_command_too_long, "Java のコマンド行がシステムの受け付ける長さを超えています")
