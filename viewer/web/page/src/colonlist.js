// Reads the viewer's colon lists (the image list and the settings): items
// separated by ':' and by blanks (characters 1 to 32); an item that starts
// with a double quote runs to the next lone double quote, a doubled one
// standing for one, and keeps its ':' and blanks. A character 0 ends the text.

const isBlank = (c) => c >= 1 && c <= 32;

export function readColonList(text) {
  const end = text.indexOf('\0');
  if (end >= 0) text = text.slice(0, end);
  const items = [];
  let i = 0;
  const skipBlanks = () => {
    while (i < text.length && isBlank(text.charCodeAt(i))) i++;
  };
  skipBlanks();
  while (i < text.length) {
    let item = '';
    if (text[i] === '"') {
      i++;
      for (;;) {
        if (i >= text.length) break;
        if (text[i] === '"') {
          if (text[i + 1] === '"') {
            item += '"';
            i += 2;
            continue;
          }
          i++;
          break;
        }
        item += text[i++];
      }
    } else {
      const start = i;
      while (i < text.length && text[i] !== ':' && !isBlank(text.charCodeAt(i))) i++;
      item = text.slice(start, i);
    }
    items.push(item);
    skipBlanks();
    if (i >= text.length) break;
    if (text[i] === ':') {
      if (i === text.length - 1) items.push('');
      i++;
      skipBlanks();
    }
  }
  return items;
}

// A Boolean field of the settings: "True"/"False" in any case, or a number
// (zero is false).
export function readBoolean(text) {
  const word = text.trim().toLowerCase();
  if (word === 'true') return true;
  if (word === 'false') return false;
  const number = Number(word);
  return Number.isNaN(number) ? null : number !== 0;
}
