// The built-in Ukrainian texts, keyed by the exact English text.
#include <map>
#include <string>

#include "core/text.h"

namespace launcher {
namespace {

// One row of the table below. Both pointers refer to string literals, which live as long as the
// program, so a row owns nothing and may be copied freely. Neither may be null: the key becomes a
// std::string, and building one from a null pointer is undefined. Plain pointers also let the
// whole list be constexpr, with no strings built until the map is first asked for.
struct TranslationPair {
  // The key, compared byte for byte: case, punctuation and spaces at either end all count. A long
  // dash and a hyphen make different keys, so "2x — 2560x1440 internal (recommended)" and "2x -
  // 2560x1440 (recommended)" need a row each. When an English text changes where it is shown, its
  // row must change in the same way, or a lookup with the new wording finds nothing. The key ends
  // at the first NUL, as in any C string.
  const char* english;
  // May repeat the English, as "English" and "Back" do; such a row still counts as found, which a
  // text with no row does not. Where a sentence is split into pieces, a word may move to a
  // neighbouring piece: "free" stands after the number in " MB free. Free some space and try
  // again.", but the Ukrainian puts it before the number, in the row for ", which has ". Change
  // such rows together, and read the joined sentence afterwards.
  const char* ukrainian;  // UTF-8 here; converted once when the table is built
};

// Rows that begin or end with a space are pieces to be joined around a value, and the Ukrainian
// must read well in the same order. With 1 and 4, "Here the game takes values from ", " to " and
// ", so nothing was saved. Correct the field and save again." give "Тут гра приймає значення від 1
// до 4, тому нічого не збережено. Виправте поле і збережіть ще раз." Keep the outer spaces, or
// words and numbers run together. Literals on following lines are joined with nothing between
// them, so the space before a break belongs to the text too.
constexpr TranslationPair kTranslations[] = {
    {"PLAY", "ГРАТИ"},
    {"Update available: ", "Доступне оновлення: "},
    {" — click to install", " — натисніть, щоб встановити"},
    {"Download and install update?", "Завантажити та встановити оновлення?"},
    {"Latest version: ", "Остання версія: "},
    {"Current version: ", "Поточна версія: "},
    {"Downloading update", "Завантаження оновлення"},
    {"Update failed", "Не вдалося оновити"},
    {"Could not download the update zip. Check your internet connection.",
     "Не вдалося завантажити архів оновлення. Перевірте з'єднання з інтернетом."},
    {"The latest release contains no TWRecomp zip asset.",
     "Останній випуск не містить архіву TWRecomp."},
    {"The release publishes no SHA-256 digest for its archive, so the update cannot be checked "
     "and was not installed.",
     "Випуск не публікує дайджест SHA-256 для свого архіву, тому оновлення неможливо перевірити, "
     "і його не встановлено."},
    {"The update archive cannot be read, so it was not installed.",
     "Архів оновлення не вдається прочитати, тому оновлення не встановлено."},
    {"The update was not installed: its archive unpacks to ",
     "Оновлення не встановлено: його архів розпаковується в "},
    {" MB, more than a release holds.", " МБ, більше, ніж містить будь-який випуск."},
    {" MB, far more than its own size: it is damaged or not a release.",
     " МБ, набагато більше за власний розмір: архів пошкоджений або не є випуском."},
    {"The update was not installed: it needs ", "Оновлення не встановлено: йому потрібно "},
    {" MB of free space on ", " МБ вільного місця на "},
    {", which has ", ", де вільно "},
    {" MB free. Free some space and try again.", " МБ. Звільніть місце та спробуйте ще раз."},
    {"The update was not installed: the free space of this folder cannot be read: ",
     "Оновлення не встановлено: не вдається визначити вільне місце для цієї папки: "},
    {"The update was not installed: its archive holds a name that cannot be written safely: ",
     "Оновлення не встановлено: його архів містить назву, яку неможливо безпечно записати: "},
    {"The update was not installed: its archive holds a name that is too long: ",
     "Оновлення не встановлено: його архів містить задовгу назву: "},
    {"The update was not installed: its archive holds one name twice: ",
     "Оновлення не встановлено: його архів містить одну назву двічі: "},
    {" and ", " і "},
    {" may be the short name of ", " може бути короткою назвою "},
    {"The update was not installed: an interrupted earlier update could not be put back "
     "completely yet. The launcher tries again at its next start.",
     "Оновлення не встановлено: попереднє перерване оновлення ще не вдалося повністю скасувати. "
     "Лаунчер спробує знову під час наступного запуску."},
    {"The last update was interrupted before it was finished. The previous version was put back "
     "as it was.",
     "Останнє оновлення було перервано до завершення. Попередню версію відновлено такою, якою "
     "вона була."},
    {"The last update was interrupted after all its new files were in place. It has now been "
     "finished.",
     "Останнє оновлення було перервано, коли всі його нові файли вже були на місці. Тепер його "
     "завершено."},
    {"The last update was interrupted, and some of its files could not be put back yet. The "
     "update log names them; the launcher tries again at its next start.",
     "Останнє оновлення було перервано, і деякі його файли ще не вдалося відновити. Їх названо в "
     "журналі оновлення; лаунчер спробує знову під час наступного запуску."},
    {"Update — preparing installer...", "Оновлення — підготовка встановлювача..."},
    {"Previous update did not finish", "Попереднє оновлення не завершилося"},
    {"Update under way", "Триває оновлення"},
    {"An update is being installed. The launcher starts again once it is done.",
     "Встановлюється оновлення. Лаунчер запуститься знову, щойно воно завершиться."},
    {"The auto-updater logged an error on the last attempt. Open the diagnostic log? (No = "
     "delete log and continue.)",
     "Автооновлювач записав помилку під час останньої спроби. Відкрити діагностичний журнал? "
     "(Ні = видалити журнал і продовжити.)"},
    {"Yes", "Так"},
    {"No", "Ні"},
    {"Settings", "Налаштування"},
    {"Exit", "Вихід"},
    {"Save && Close", "Зберегти і закрити"},
    {"Cancel", "Скасувати"},
    {"D-Pad: Select Option   A: Confirm", "D-Pad: вибір   A: підтвердити"},
    {"Graphics", "Графіка"},
    {"Advanced", "Додатково"},
    {"Mouse", "Миша"},
    {"Controls", "Керування"},
    {"Debug", "Налагодження"},
    {"Experimental", "Експерименти"},
    {"Native", "Нативний"},
    {"Render Target Path", "Шлях рендер-цілей"},
    {"ROV (recommended)", "ROV (рекомендовано)"},
    {"RTV (compatibility)", "RTV (сумісність)"},
    {"Auto (SDK default)", "Авто (типово SDK)"},
    {"Internal Resolution Scale", "Масштаб внутрішньої роздільності"},
    {"1x — 1280x720 internal", "1x — 1280x720 внутрішня"},
    {"2x — 2560x1440 internal (recommended)", "2x — 2560x1440 внутрішня (рекомендовано)"},
    {"3x — 3840x2160 internal", "3x — 3840x2160 внутрішня"},
    {"4x — 5120x2880 internal (slowest)", "4x — 5120x2880 внутрішня (найповільніше)"},
    {"Native 2x MSAA", "Нативне 2x MSAA"},
    {"Anisotropic Filtering", "Анізотропна фільтрація"},
    {"Game default", "Як у грі"},
    {"Off", "Вимк."},
    {"Post-process Anti-Aliasing", "Згладжування (постобробка)"},
    {"Off (sharp, more aliasing)", "Вимк. (чітко, більше драбинок)"},
    {"FXAA (recommended)", "FXAA (рекомендовано)"},
    {"FXAA Extreme (heavier blur, hides specks)", "FXAA Extreme (сильніше розмиття, ховає цятки)"},
    {"Upscaler / Sharpener", "Масштабування / різкість"},
    {"Bilinear (off)", "Білінійне (вимк.)"},
    {"AMD CAS (sharpening)", "AMD CAS (різкість)"},
    {"AMD FSR 1 (spatial)", "AMD FSR 1 (просторове)"},
    {"AMD FSR 2 (temporal)", "AMD FSR 2 (часове)"},
    {"AMD FSR 3 (temporal+)", "AMD FSR 3 (часове+)"},
    {"FSR Quality Mode", "Режим якості FSR"},
    {"Auto", "Авто"},
    {"Native AA", "Нативне AA"},
    {"Quality", "Якість"},
    {"Balanced", "Баланс"},
    {"Performance", "Продуктивність"},
    {"Ultra Performance", "Макс. продуктивність"},
    {"FSR Softness (0 = sharpest)", "М'якість FSR (0 = найчіткіше)"},
    {"CAS Extra Sharpness", "Додаткова різкість CAS"},
    {"Preserve Aspect (Letterbox)", "Зберігати пропорції (рамки)"},
    {"60 FPS (community patch)", "60 FPS (патч спільноти)"},
    {"VSync", "Вертикальна синхронізація"},
    {"Fullscreen", "Повний екран"},
    {"Window Width (0 = auto)", "Ширина вікна (0 = авто)"},
    {"Window Height (0 = auto)", "Висота вікна (0 = авто)"},
    {"Monitor", "Монітор"},
    {"Default (primary)", "Типово (основний)"},
    {"Allow VRR / Tearing", "Дозволити VRR / розриви кадру"},
    {"Output Dithering", "Дизеринг виводу"},
    {"Launcher Language", "Мова лаунчера"},
    {"English", "English"},
    {"Ukrainian", "Українська"},
    {"Input Backend", "Система введення"},
    {"SDL (recommended, DualSense support)", "SDL (рекомендовано, підтримка DualSense)"},
    {"XInput (Xbox controllers only)", "XInput (лише контролери Xbox)"},
    {"Controller Mappings (SDL)", "Розкладки контролерів (SDL)"},
    {"Game Language", "Мова гри"},
    {"Skip Intro", "Пропустити вступ"},
    {"Off (publisher logos, then the title screen)",
     "Вимк. (логотипи видавця, потім титульний екран)"},
    {"Skip the logos (straight to the title screen)",
     "Пропустити логотипи (одразу титульний екран)"},
    {"Skip the logos and press Start (straight to the main menu)",
     "Пропустити логотипи й натиснути Start (одразу головне меню)"},
    {"Off (publisher logos and the opening movie, then the title screen)",
     "Вимк. (логотипи видавця й вступний ролик, потім титульний екран)"},
    {"Skip the logos and the opening movie (straight to the title screen)",
     "Пропустити логотипи й вступний ролик (одразу титульний екран)"},
    {"Skip the logos and the movie, press Start (straight to the main menu)",
     "Пропустити логотипи й ролик, натиснути Start (одразу головне меню)"},
    {"Controller Layout", "Схема контролера"},
    {"Original (RT aims, A fires, LT holds breath)",
     "Оригінальна (RT — приціл, A — постріл, LT — затримати подих)"},
    {"Quellcut (LT aims, RT fires, A holds breath)",
     "Quellcut (LT — приціл, RT — постріл, A — затримати подих)"},
    {"German (Deutsch)", "Німецька (Deutsch)"},
    {"French (Francais)", "Французька (Francais)"},
    {"Spanish (Espanol)", "Іспанська (Espanol)"},
    {"Italian (Italiano)", "Італійська (Italiano)"},
    {"GPU Adapter", "Відеоадаптер"},
    {"Auto (first physical GPU)", "Авто (перший фізичний GPU)"},
    {"Adapter 0", "Адаптер 0"},
    {"Adapter 1", "Адаптер 1"},
    {"Adapter 2", "Адаптер 2"},
    {"Async Shader Compilation", "Асинхронна компіляція шейдерів"},
    {"Texture Cache Soft Limit (MB)", "М'який ліміт кешу текстур (МБ)"},
    {"Texture Cache Hard Limit (MB)", "Жорсткий ліміт кешу текстур (МБ)"},
    {"Mute Game Audio", "Вимкнути звук гри"},
    {"Audio Output", "Виведення звуку"},
    {"Auto (follow the Windows output device)", "Авто (як пристрій виводу Windows)"},
    {"Stereo (fold 5.1 to 2.0; use if dialogue is quiet or missing)",
     "Стерео (зведення 5.1 у 2.0; якщо діалоги тихі або їх не чути)"},
    {"Surround (always send 5.1)", "Об'ємний (завжди 5.1)"},
    {"Mouse & Keyboard Mode", "Режим миші та клавіатури"},
    {"Mouse Camera Hook (direct)", "Камера мишею (напряму)"},
    {"Camera Hook Sensitivity", "Чутливість камери"},
    {"Camera Hook Invert Y", "Камера: інвертувати Y"},
    {"Mouse as Right Stick", "Миша як правий стік"},
    {"Mouse Sensitivity", "Чутливість миші"},
    {"Stick Scale (units per pixel)", "Масштаб стіка (од./піксель)"},
    {"Deadzone Floor (stick units)", "Поріг мертвої зони (одиниці стіка)"},
    {"Invert Mouse Y", "Інвертувати Y миші"},
    {"DualSense Adaptive Triggers", "Адаптивні тригери DualSense"},
    {"Right Trigger Effect Mode", "Ефект правого тригера"},
    {"Left Trigger Effect Mode", "Ефект лівого тригера"},
    {"Off (pass-through)", "Вимк. (без змін)"},
    {"Feedback (constant resistance)", "Віддача (постійний опір)"},
    {"Weapon (click point — gun trigger feel)", "Зброя (точка спуску — як курок)"},
    {"Vibration (buzz on pull)", "Вібрація (при натисканні)"},
    {"Right Trigger Start Position", "Правий тригер: початок"},
    {"Right Trigger End Position", "Правий тригер: кінець"},
    {"Right Trigger Strength", "Правий тригер: сила"},
    {"Left Trigger Start Position", "Лівий тригер: початок"},
    {"Left Trigger End Position", "Лівий тригер: кінець"},
    {"Left Trigger Strength", "Лівий тригер: сила"},
    {"A button (action / fire)", "Кнопка A (дія / постріл)"},
    {"B button", "B"},
    {"X button", "X"},
    {"Y button", "Y"},
    {"Left Trigger", "Лівий тригер"},
    {"Right Trigger (aim)", "Правий тригер (приціл)"},
    {"Left Shoulder", "Ліва кнопка-бампер"},
    {"Right Shoulder", "Права кнопка-бампер"},
    {"Left Stick Press", "Натискання лівого стіка"},
    {"Right Stick Press", "Натискання правого стіка"},
    {"Move Forward", "Вперед"},
    {"Move Backward", "Назад"},
    {"Strafe Left", "Крок ліворуч"},
    {"Strafe Right", "Крок праворуч"},
    {"D-Pad Up", "Хрестовина вгору"},
    {"D-Pad Down", "Хрестовина вниз"},
    {"D-Pad Left", "Хрестовина ліворуч"},
    {"D-Pad Right", "Хрестовина праворуч"},
    {"Back", "Back"},
    {"Start (pause menu)", "Start (меню паузи)"},
    {"Log Level", "Рівень журналу"},
    {"Off (no logs)", "Вимк. (без журналів)"},
    {"Error", "Error (лише помилки)"},
    {"Warn", "Warn (попередження)"},
    {"Info (recommended)", "Info (рекомендовано)"},
    {"Debug (verbose)", "Debug (докладно)"},
    {"Trace (very verbose)", "Trace (дуже докладно)"},
    {"Memexport Readback (keep on)", "Читання memexport (увімк.)"},
    {"Occlusion Queries", "Запити оклюзії"},
    {"PSO Missing Policy", "Поведінка за відсутності PSO"},
    {"Block (wait per draw, budgeted — recommended)",
     "Чекати (на кожен виклик, з лімітом — рекомендовано)"},
    {"Skip (no block, pop-in on miss)", "Пропускати (без очікування, можливе вискакування)"},
    {"Sync (inline compile, longest stutter)", "Синхронно (компіляція на місці, найдовші фризи)"},
    {"PSO Block Budget (ms)", "Ліміт очікування PSO (мс)"},
    {"No PSO Wait At Frame End", "Не чекати PSO в кінці кадру"},
    {"D3D12 Debug Layer (slow)", "Debug-шар D3D12 (повільно)"},
    {"Shader Storage Cache", "Кеш шейдерів на диску"},
    {"Share Shader Cache", "Ділитися кешем шейдерів"},
    {"Help other players?", "Допомогти іншим гравцям?"},
    {"Not available in this installation: it was shipped without an address to send the shader "
     "cache to.",
     "Недоступно в цій інсталяції: її постачено без адреси, на яку можна надсилати кеш "
     "шейдерів."},
    {"Try the native renderer?", "Спробувати нативний рендерер?"},
    {kNativeRendererOffer,
     "Tarnwell Recompilation 2.0: нативний рендерер готовий до тестування.\n\n"
     "Він малює гру безпосередньо через DirectX 12 замість емуляції графічного чипа Xbox 360: "
     "вища частота кадрів і чіткіше зображення за вищої внутрішньої роздільності (до 4x). Це "
     "перша тестова версія, доведена до ладу: кольори, освітлення, небо, глибина різкості та "
     "дзеркальні підлоги тепер мають такий вигляд, як слід.\n\n"
     "Будь ласка, пограйте з ним і розкажіть, як воно: ваші враження, FPS і ваше обладнання "
     "(відеокарта та процесор), у GitHub issues проєкту (github.com/Brassmoth/TWRecomp).\n\n"
     "Увімкнути нативний рендерер зараз? Його можна будь-коли вимкнути в Налаштування -> "
     "Нативний."},
    {"Steam Deck preset", "Пресет для Steam Deck"},
    {"Steam Overlay", "Оверлей Steam"},
    {"Button Prompts", "Підказки кнопок"},
    {"Texture Dump (textures\\dump)", "Дамп текстур (textures\\dump)"},
    {"Native Renderer (test)", "Нативний рендерер (тест)"},
    {"First test version brought to a proper state: DirectX 12 draws the game directly, faster, "
     "up to 4x internal resolution. Off = the stock emulated path, exactly as before. Please "
     "report your FPS, your hardware and anything that looks wrong on GitHub.",
     "Перша тестова версія, доведена до ладу: DirectX 12 малює гру напряму, швидше, до 4x "
     "внутрішньої роздільності. Вимк. = стандартний емульований шлях, як і раніше. Будь ласка, "
     "повідомляйте на GitHub свій FPS, обладнання і все, що виглядає неправильно."},
    {"Internal Resolution", "Внутрішня роздільність"},
    {"1x - 1280x720, as the console", "1x - 1280x720, як на консолі"},
    {"2x - 2560x1440 (recommended)", "2x - 2560x1440 (рекомендовано)"},
    {"3x - 3840x2160", "3x - 3840x2160"},
    {"4x - 5120x2880", "4x - 5120x2880"},
    {"Renders the whole frame at this multiple of the console's resolution and scales it down to "
     "your window: sharper image, no jagged edges. Needs the native renderer above; the cost is "
     "video memory and GPU time.",
     "Малює весь кадр у стільки разів більшій за консольну роздільності й зменшує його до "
     "вашого вікна: чіткіше зображення, без драбинок. Потрібен нативний рендерер вище; ціна — "
     "відеопам'ять і час GPU."},
    {"Aim: per-axis mouse floor", "Приціл: поріг миші за кожною віссю"},
    {"While aiming, lifts each mouse axis over the game's deadzone separately, so diagonal aim "
     "no longer staircases (#30). Off = 1.4.1 behaviour.",
     "Під час прицілювання виводить кожну вісь миші за мертву зону гри окремо, тож діагональне "
     "прицілювання більше не йде сходинками (#30). Вимк. = поведінка 1.4.1."},
    {"Keyboard (keys from your bindings)", "Клавіатура (клавіші з ваших призначень)"},
    {"Xbox (original icons)", "Xbox (оригінальні значки)"},
    {"PlayStation - solid (DualShock / DualSense)",
     "PlayStation - суцільні (DualShock / DualSense)"},
    {"PlayStation - solid with ring", "PlayStation - суцільні з кільцем"},
    {"PlayStation - outline", "PlayStation - контурні"},
    {"On (Steam default)", "Увімк. (типово в Steam)"},
    {"Off (fixes black screen / tinted quarter frame)",
     "Вимк. (усуває чорний екран / тоновану чверть кадру)"},
    {"On - send my shader cache (anonymous) to the project",
     "Увімк. - надсилати мій кеш шейдерів (анонімно) проєкту"},
    {"Shader Compile Indicator", "Індикатор компіляції шейдерів"},
    {"Shader Indicator: Verbose", "Індикатор шейдерів: докладно"},
    {"PSO Library (disk cache)", "Бібліотека PSO (кеш на диску)"},
    {"Camera Hook: Direct Yaw", "Камера: прямий поворот"},
    {"Camera Hook: Catch-up", "Камера: наздоганяння"},
    {"Camera Auto-center Hold (ms)", "Затримка автоцентру (мс)"},
    {"Key Stick Ramp (ms)", "Розгін стіка з клавіш (мс)"},
    {"Auto-shake (hold A + D)", "Автострушування (A + D)"},
    {"Auto-shake Rate (Hz)", "Частота автострушування (Гц)"},
    {"Steam Deck detected - the community-tested Deck preset was applied (RTV, 1x, 2x MSAA, 16x "
     "AF, FXAA + CAS, 30 FPS, VSync, fullscreen 1280x800). You can change anything in Settings; "
     "this will not be applied again.",
     "Виявлено Steam Deck - застосовано перевірений спільнотою пресет для Deck (RTV, 1x, 2x "
     "MSAA, 16x AF, FXAA + CAS, 30 FPS, VSync, повний екран 1280x800). Будь-що можна змінити в "
     "Налаштуваннях; повторно пресет не застосовуватиметься."},
    {"Share your shader cache with the project?\n\nWhen enabled, the launcher sends the shader "
     "cache the game builds while you play (only shader microcode and pipeline descriptions - no "
     "personal data, no save games) to the developers. Merged caches ship with the next release, "
     "so people who play after you get fewer stutters in new scenes.\n\nYou can change this later "
     "in Settings -> Advanced -> Share Shader Cache.",
     "Поділитися кешем шейдерів із проєктом?\n\nЯкщо увімкнено, лаунчер надсилає розробникам кеш "
     "шейдерів, який гра створює під час гри (лише мікрокод шейдерів і описи конвеєрів - жодних "
     "особистих даних, жодних збережень). Об'єднані кеші входять до наступного випуску, тож ті, "
     "хто гратиме після вас, матимуть менше фризів у нових сценах.\n\nЦе можна змінити пізніше в "
     "Налаштування -> Додатково -> Ділитися кешем шейдерів."},
    {"Log Files To Keep", "Скільки файлів журналу зберігати"},
    {"Log File Size Limit (MB)", "Ліміт розміру файлу журналу (МБ)"},
    {"Launcher language changed. Restart to apply.",
     "Мова лаунчера змінена. Перезапустіть для застосування."},
    {"Failed to launch tarnwell.exe.\nMake sure it exists next to PlayTarnwell.exe.",
     "Не вдалося запустити tarnwell.exe.\nПереконайтеся, що він лежить поруч із PlayTarnwell.exe."},
    {"Game data not found.\nExpected assets\\default.xex next to the launcher.\nCopy the "
     "extracted game files into the assets folder and try again.",
     "Дані гри не знайдено.\nОчікується assets\\default.xex поруч із лаунчером.\nСкопіюйте "
     "розпаковані файли гри до теки assets і спробуйте ще раз."},
    {"The game cannot read its settings file, so it will start with default settings. The "
     "launcher left the file unchanged:",
     "Гра не може прочитати свій файл налаштувань, тому запуститься з типовими налаштуваннями. "
     "Лаунчер залишив файл без змін:"},
    {"First line that is not valid TOML, line ", "Перший рядок, що не є коректним TOML, рядок "},
    {"The game cannot read this value, so nothing was saved. Correct the field and save again.",
     "Гра не може прочитати це значення, тому нічого не збережено. Виправте поле і збережіть ще "
     "раз."},
    {"The settings file uses this name for something other than a setting, so the value cannot "
     "be saved, and nothing was saved.",
     "Файл налаштувань використовує цю назву не для налаштування, тому значення неможливо "
     "зберегти, і нічого не збережено."},
    {"The settings were not saved, and this file was left as it was:",
     "Налаштування не збережено, а цей файл залишено як був:"},
    {"It contains NUL characters (bytes of value 0), so it is not UTF-8 text. Save it as UTF-8 in "
     "a text editor, then save the settings again.",
     "Він містить символи NUL (байти зі значенням 0), тож це не текст UTF-8. Збережіть його як "
     "UTF-8 у текстовому редакторі, а потім збережіть налаштування ще раз."},
    {"It is saved as UTF-16; the game reads UTF-8. Save it as UTF-8 in a text editor, then save "
     "the settings again.",
     "Його збережено в UTF-16, а гра читає UTF-8. Збережіть його як UTF-8 у текстовому "
     "редакторі, а потім збережіть налаштування ще раз."},
    {"It is ", "Його розмір — "},
    {" bytes; the game reads settings files of at most ",
     " байтів, а гра читає файли налаштувань розміром не більше "},
    {" MiB. Make it smaller in a text editor.", " МіБ. Зменште його в текстовому редакторі."},
    {" MiB. Make it smaller in a text editor, then save the settings again.",
     " МіБ. Зменште його в текстовому редакторі, а потім збережіть налаштування ще раз."},
    {"It is saved as UTF-16; the game reads UTF-8. Save it as UTF-8 in a text editor.",
     "Його збережено в UTF-16, а гра читає UTF-8. Збережіть його як UTF-8 у текстовому "
     "редакторі."},
    {" ends with a carriage return (CR) alone; the game reads only lines that end with LF or CR "
     "LF. Save the file with Windows (CR LF) line ends in a text editor:",
     " закінчується самим лише символом повернення каретки (CR), а гра читає лише рядки, що "
     "закінчуються на LF або CR LF. Збережіть файл із закінченнями рядків Windows (CR LF) у "
     "текстовому редакторі:"},
    {"The settings were saved, but the game still cannot read its settings file, so it will start "
     "with default settings until line ",
     "Налаштування збережено, але гра досі не може прочитати свій файл налаштувань, тому "
     "запускатиметься з типовими налаштуваннями, доки рядок "},
    {" is corrected:", " не буде виправлено:"},
    {"The launcher saved its first-run settings (the Steam Deck preset or the native renderer) "
     "into the settings file, but the game still cannot read it, so it will start with default "
     "settings until line ",
     "Лаунчер зберіг свої налаштування першого запуску (пресет для Steam Deck або нативний "
     "рендерер) у файл налаштувань, але гра досі не може його прочитати, тому запускатиметься з "
     "типовими налаштуваннями, доки рядок "},
    {"Here the game takes values from ", "Тут гра приймає значення від "},
    {" to ", " до "},
    {", so nothing was saved. Correct the field and save again.",
     ", тому нічого не збережено. Виправте поле і збережіть ще раз."},
    {"The game would not read the value shown here from the saved file, so nothing was saved.",
     "Гра не прочитала б показане тут значення зі збереженого файлу, тому нічого не збережено."},
    {" of the file as the launcher would save it is one the game cannot read.",
     " файлу в тому вигляді, у якому його зберіг би лаунчер, гра не може прочитати."},
    {"Line ", "Рядок "},
    {" opens a multi-line string that is never closed, so the launcher cannot tell which of the "
     "lines after it are settings. Close the string or remove the line, then save the settings "
     "again.",
     " відкриває багаторядковий текст у лапках, який ніде не закрито, тож лаунчер не може "
     "визначити, які рядки після нього є налаштуваннями. Закрийте лапки або видаліть рядок, а "
     "потім збережіть налаштування ще раз."},
    {" holds keys nested deeper than the game reads (more than 256 levels, counting the table "
     "header's parts), so the game cannot read the file. Shorten the keys or remove the line, then "
     "save the settings again.",
     " містить ключі, вкладені глибше, ніж читає гра (понад 256 рівнів разом із частинами "
     "заголовка таблиці), тож гра не може прочитати файл. Скоротіть ключі або видаліть рядок, а "
     "потім збережіть налаштування ще раз."},
};

}  // namespace

// Gives the whole map rather than one text, so the caller does the lookup and decides what a
// missing text means. The map is const, so operator[] is not available: use find and compare with
// end(), or at(), which throws when the key is missing. A lookup with a char pointer first builds
// a temporary std::string, because the map uses the default comparison. The reference and the
// texts behind it stay valid until static objects are destroyed at program exit, so a caller may
// keep a pointer to a text but should not use it from a destructor that runs later than that.
const std::map<std::string, WideString>& TranslationTable() {
  // Built on the first call, not at program start, so the order in which other files' static
  // objects are set up does not matter. The language makes other threads that arrive during the
  // build wait for it, and runs the lambda once if it succeeds. If it throws, for example when
  // memory runs out, the table counts as not built and the next call starts again. Nothing called
  // from inside the lambda may call TranslationTable() itself: entering the same initialization
  // again on one thread is undefined behaviour.
  static const std::map<std::string, WideString> table = [] {
    // A separate map that can be changed, because `table` is const from the moment it exists.
    // Callers therefore never see a half-filled map, and an exception in the loop discards the
    // rows added so far.
    std::map<std::string, WideString> built;
    // The array's length comes from its rows, so a new row needs no count changed elsewhere. The
    // order of the rows is lost here: the map sorts by the bytes of the English text, so walking
    // through it does not give the order of the list above. For instance " MB of free space on "
    // comes before "PLAY", since a space sorts before a letter. Row order matters in one case
    // alone, two rows with the same English text.
    for (const TranslationPair& pair : kTranslations) {
      // emplace leaves an existing key alone, so if an English text is listed twice the first row
      // wins and the later one is dropped without an error. To change a translation, edit its row
      // instead of adding another further down. One English text also has one Ukrainian text
      // wherever it is shown: "It is " becomes "Його розмір — " (its size is), which fits only
      // before a number of bytes. A message that starts the same way but means something else
      // needs its own, longer key, as "It is saved as UTF-16; ..." has. The conversion happens
      // here, once for each row, so lookups get ready wide text: "Так" goes in as six UTF-8 bytes
      // and comes out as three wide letters.
      built.emplace(pair.english, Utf8ToWide(pair.ukrainian));
    }
    // Leaves the lambda by move at worst, so the strings are not copied one by one into `table`.
    return built;
  }();
  // After the first call this hands out the same map again without rebuilding it. Nothing changes
  // the map once it is built, so several threads may look up texts at the same time without a
  // lock. It also means that rows cannot be added while the program runs; a new text belongs in
  // kTranslations.
  return table;
}

}  // namespace launcher
