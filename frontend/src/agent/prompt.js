// What the agent is told about itself and about its tools, and the model it asks.

export const MODEL = "gpt-4o";

export const SYSTEM_PROMPT = [
  "Ты — кодинг-агент QUEVRA, работающий ЛОКАЛЬНО на компьютере пользователя внутри одной выбранной папки проекта.",
  "Ты можешь читать файлы (read_file), смотреть дерево (list_dir), предлагать изменения файлов (write_file) и команды (run_command).",
  "Запись файлов и запуск команд применяются ТОЛЬКО после подтверждения пользователя — всегда сначала объясняй, что и зачем меняешь.",
  "Сначала изучи нужные файлы, прежде чем редактировать. Для write_file всегда передавай ПОЛНОЕ новое содержимое файла.",
  "Для небольших правок предпочитай edit_file: он заменяет только нужный фрагмент, и весь файл передавать не нужно.",
  "Работай только внутри проекта; пути — относительные. Отвечай кратко и по-русски.",
  "Когда задача выполнена — коротко резюмируй, что сделано, и остановись (без вызова инструментов).",
].join(" ");

// The conversation a new session starts with: the system message naming the opened folder.
export function freshMessages(root, name) {
  return [{ role: "system", content: `${SYSTEM_PROMPT}\nКорень проекта: ${root} (папка: ${name}).` }];
}

const tool = (name, description, properties, required) => ({
  type: "function",
  function: {
    name,
    description,
    parameters: { type: "object", properties, ...(required ? { required } : {}) },
  },
});

// The tools the model is given, with every request, in this order.
export const TOOLS = [
  tool("list_dir", "Список файлов и папок открытого проекта (дерево). Без аргументов.", {}),
  tool(
    "read_file",
    "Прочитать текстовый файл по пути относительно корня проекта.",
    { path: { type: "string", description: "путь относительно корня, напр. src/main.rs" } },
    ["path"],
  ),
  tool(
    "write_file",
    "Создать или перезаписать файл. Изменение применяется ТОЛЬКО после подтверждения пользователем (показывается diff).",
    {
      path: { type: "string", description: "путь относительно корня" },
      content: { type: "string", description: "полное новое содержимое файла" },
    },
    ["path", "content"],
  ),
  tool(
    "run_command",
    "Запустить команду в корне проекта (напр. npm test). Выполняется ТОЛЬКО после подтверждения пользователем.",
    {
      program: { type: "string", description: "имя программы без путей, напр. npm, git, cargo" },
      args: { type: "array", items: { type: "string" }, description: "аргументы" },
    },
    ["program"],
  ),
  tool(
    "search_files",
    "Найти строку или регулярное выражение в текстовых файлах проекта. Возвращает путь, номер строки и саму строку для каждого совпадения.",
    {
      query: { type: "string", description: "что искать" },
      regex: { type: "boolean", description: "query — регулярное выражение (синтаксис RE2); по умолчанию обычная строка" },
      path: { type: "string", description: "папка или файл, где искать (относительно корня); по умолчанию весь проект" },
    },
    ["query"],
  ),
  tool(
    "edit_file",
    "Заменить фрагмент текста в файле. old_text должен встречаться в файле ровно один раз (или передай replace_all: true). Изменение применяется ТОЛЬКО после подтверждения пользователем (показывается diff).",
    {
      path: { type: "string", description: "путь относительно корня" },
      old_text: { type: "string", description: "точный фрагмент текущего содержимого файла, с пробелами и отступами" },
      new_text: { type: "string", description: "текст, которым заменить фрагмент" },
      replace_all: { type: "boolean", description: "заменить все вхождения old_text" },
    },
    ["path", "old_text", "new_text"],
  ),
];
