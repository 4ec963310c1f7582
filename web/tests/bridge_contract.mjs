// Compares the names the native side answers to with the names web/src/bridge/protocol.ts
// declares, and the configuration records' field names with web/src/bridge/types.ts, so that
// renaming a command, an argument, an event or a settings field on one side fails a test
// instead of silently breaking a page.
//   node tests/bridge_contract.mjs <native names>
// <native names>: the JSON file that bridge_contract_dump prints, or the dump program itself.
// Exits 0 when both sides agree; otherwise prints every difference and exits 1.

import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const bridge_folder = resolve(dirname(fileURLToPath(import.meta.url)), "../src/bridge");
const protocol_path = resolve(bridge_folder, "protocol.ts");
const types_path = resolve(bridge_folder, "types.ts");

function find_interface(file, file_name, name) {
  const found = file.statements.find((s) => ts.isInterfaceDeclaration(s) && s.name.text === name);
  if (!found) throw new Error(`${file_name}: no interface ${name}`);
  return found;
}

function member_name(file, file_name, member) {
  if (!member.name || !(ts.isIdentifier(member.name) || ts.isStringLiteral(member.name))) {
    throw new Error(`${file_name}: a member without a plain name: ${member.getText(file)}`);
  }
  return member.name.text;
}

/**
 * Reads the command map (name -> argument keys) and the event names from the source of
 * protocol.ts. Throws when an entry has a form this reader does not know, so that a new form
 * is taught here rather than skipped.
 */
export function declared_names(source, file_name = "protocol.ts") {
  const file = ts.createSourceFile(file_name, source, ts.ScriptTarget.Latest, true);
  const find = (name) => find_interface(file, file_name, name);
  const key_of = (member) => member_name(file, file_name, member);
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

/** The field names of each of the interfaces `names` in the source of types.ts. */
export function declared_fields(source, names, file_name = "types.ts") {
  const file = ts.createSourceFile(file_name, source, ts.ScriptTarget.Latest, true);
  const fields = {};
  for (const name of names) {
    fields[name] = find_interface(file, file_name, name).members.map((m) => member_name(file, file_name, m));
  }
  return fields;
}

const sorted = (list) => [...list].sort();

/** Every field written by the native side and not declared in types.ts, and the other way round. */
export function field_differences(native_records, declared_records) {
  const out = [];
  for (const record of sorted(Object.keys(native_records))) {
    const native = new Set(native_records[record]);
    const declared = new Set(declared_records[record]);
    for (const field of sorted(native)) {
      if (!declared.has(field)) out.push(`record ${record}: field ${field} written by the native side, missing from types.ts`);
    }
    for (const field of sorted(declared)) {
      if (!native.has(field)) out.push(`record ${record}: field ${field} declared in types.ts, never written by the native side`);
    }
  }
  return out;
}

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
  const records = native.records;
  if (!records) {
    console.error("the native names hold no configuration records (an old bridge_contract_dump?)");
    process.exit(2);
  }
  const fields = declared_fields(readFileSync(types_path, "utf8"), Object.keys(records), types_path);
  const found = [...differences(native, declared), ...field_differences(records, fields)];
  if (found.length > 0) {
    console.error(`The native side and web/src/bridge (protocol.ts, types.ts) disagree (${found.length}):`);
    for (const line of found) console.error(`  ${line}`);
    process.exit(1);
  }
  const count = Object.keys(native.commands).length;
  console.log(
    `${count} commands, ${native.events.length} events, the pages' operations and ` +
      `${Object.keys(records).length} configuration records agree.`,
  );
}
