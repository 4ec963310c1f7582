// Compares the names the native side answers to with the names web/src/bridge/protocol.ts
// declares, so that renaming a command, an argument or an event on one side fails a test
// instead of silently breaking a page.
//   node tests/bridge_contract.mjs <native names>
// <native names>: the JSON file that bridge_contract_dump prints, or the dump program itself.
// Exits 0 when both sides agree; otherwise prints every difference and exits 1.

import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const protocol_path = resolve(dirname(fileURLToPath(import.meta.url)), "../src/bridge/protocol.ts");

/**
 * Reads the command map (name -> argument keys) and the event names from the source of
 * protocol.ts. Throws when an entry has a form this reader does not know, so that a new form
 * is taught here rather than skipped.
 */
export function declared_names(source, file_name = "protocol.ts") {
  const file = ts.createSourceFile(file_name, source, ts.ScriptTarget.Latest, true);
  const find = (name) => {
    const found = file.statements.find((s) => ts.isInterfaceDeclaration(s) && s.name.text === name);
    if (!found) throw new Error(`${file_name}: no interface ${name}`);
    return found;
  };
  const key_of = (member) => {
    if (!member.name || !(ts.isIdentifier(member.name) || ts.isStringLiteral(member.name))) {
      throw new Error(`${file_name}: a member without a plain name: ${member.getText(file)}`);
    }
    return member.name.text;
  };
  const argument_keys = (command, type) => {
    if (ts.isTypeReferenceNode(type) && type.typeName.getText(file) === "NoArgs") return [];
    if (ts.isTypeLiteralNode(type)) return type.members.map(key_of);
    throw new Error(`${file_name}: the arguments of ${command} are neither NoArgs nor { ... }`);
  };

  const commands = {};
  for (const member of find("CommandMap").members) {
    const name = key_of(member);
    const type = member.type;
    if (!type || !ts.isTypeReferenceNode(type) || type.typeName.getText(file) !== "Call" || !type.typeArguments) {
      throw new Error(`${file_name}: ${name} is not declared as Call<Args, Result>`);
    }
    commands[name] = argument_keys(name, type.typeArguments[0]);
  }
  const events = find("EventMap").members.map(key_of);
  return { commands, events };
}

const sorted = (list) => [...list].sort();

/** Every difference between the native names and the declared ones, as lines of text. */
export function differences(native, declared) {
  const out = [];
  const page_commands = Object.keys(declared.commands).filter((name) => !name.startsWith("plugin:"));
  const operations = Object.keys(declared.commands).filter((name) => name.startsWith("plugin:"));
  for (const name of sorted(page_commands)) {
    if (!(name in native.commands)) out.push(`command ${name}: declared in protocol.ts, unknown to the native table`);
  }
  for (const name of sorted(Object.keys(native.commands))) {
    if (!(name in declared.commands)) {
      out.push(`command ${name}: in the native table, missing from protocol.ts`);
      continue;
    }
    const want = sorted(native.commands[name]).join(", ");
    const have = sorted(declared.commands[name]).join(", ");
    if (want !== have) out.push(`command ${name}: native arguments (${want}), protocol.ts arguments (${have})`);
  }
  const granted = new Set(native.grants);
  for (const name of sorted(operations)) {
    if (!granted.has(name)) out.push(`operation ${name}: declared in protocol.ts, not granted to the pages`);
  }
  const native_events = new Set(native.events);
  const declared_events = new Set(declared.events);
  for (const name of sorted(native.events)) {
    if (!declared_events.has(name)) out.push(`event ${name}: sent by the native side, missing from protocol.ts`);
  }
  for (const name of sorted(declared.events)) {
    if (!native_events.has(name)) out.push(`event ${name}: declared in protocol.ts, never sent by the native side`);
  }
  return out;
}

function read_native(path) {
  const text = path.endsWith(".json") ? readFileSync(path, "utf8") : execFileSync(path, { encoding: "utf8" });
  return JSON.parse(text);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (process.argv.length !== 3) {
    console.error("usage: node tests/bridge_contract.mjs <bridge_contract_dump program or its JSON>");
    process.exit(2);
  }
  const native = read_native(process.argv[2]);
  const declared = declared_names(readFileSync(protocol_path, "utf8"), protocol_path);
  const found = differences(native, declared);
  if (found.length > 0) {
    console.error(`The native side and web/src/bridge/protocol.ts disagree (${found.length}):`);
    for (const line of found) console.error(`  ${line}`);
    process.exit(1);
  }
  const count = Object.keys(native.commands).length;
  console.log(`${count} commands, ${native.events.length} events and the pages' operations agree.`);
}
