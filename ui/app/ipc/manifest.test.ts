// The interface's commands against the native command table: the manifest the native build
// writes (commands.json in its build folder; CORVESSA_BUILD_DIR names another folder). Every
// call of a command in the interface's sources names a command of the table with the table's
// argument names; the client's argument types and the records in ./types match the table's;
// and every command of the table is called somewhere.

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

interface ManifestArg {
  name: string;
  type: string;
  required: boolean;
}
interface ManifestCommand {
  name: string;
  mode: string;
  args: ManifestArg[];
  body?: "raw";
  headers?: string[];
}
interface Manifest {
  commands: ManifestCommand[];
  records: Record<string, ManifestArg[]>;
}

const uiRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const buildDir = process.env.CORVESSA_BUILD_DIR
  ? path.resolve(process.env.CORVESSA_BUILD_DIR)
  : path.resolve(uiRoot, "../build");
const manifestPath = path.join(buildDir, "commands.json");

function loadManifest(): Manifest {
  if (!fs.existsSync(manifestPath)) {
    throw new Error(
      `no command manifest at ${manifestPath}: build the native side first ` +
        "(cmake --build build), or set CORVESSA_BUILD_DIR to its build folder",
    );
  }
  return JSON.parse(fs.readFileSync(manifestPath, "utf8")) as Manifest;
}

/** One call of a command: `invoke("name", args?, options?)` or `x.invoke("name", ...)`. */
interface CallSite {
  file: string;
  line: number;
  command: string;
  call: ts.CallExpression;
}

const SOURCE_FOLDERS = ["app", "board", "canvas", "terminals", "git", "files", "orchestration", "tickets", "usage"];

function sourceFiles(): string[] {
  const out: string[] = [];
  const walk = (dir: string) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== "testing") walk(full);
      } else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts")) {
        out.push(full);
      }
    }
  };
  for (const folder of SOURCE_FOLDERS) walk(path.join(uiRoot, folder));
  return out;
}

function callSites(source: ts.SourceFile): CallSite[] {
  const out: CallSite[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node)) {
      const callee = node.expression;
      const name = ts.isIdentifier(callee)
        ? callee.text
        : ts.isPropertyAccessExpression(callee)
          ? callee.name.text
          : "";
      const first = node.arguments[0];
      if (name === "invoke" && first && ts.isStringLiteralLike(first)) {
        out.push({
          file: path.relative(uiRoot, source.fileName),
          line: source.getLineAndCharacterOfPosition(node.getStart()).line + 1,
          command: first.text,
          call: node,
        });
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return out;
}

function propertyName(p: ts.ObjectLiteralElementLike): string | null {
  if (ts.isShorthandPropertyAssignment(p)) return p.name.text;
  if (ts.isPropertyAssignment(p) && (ts.isIdentifier(p.name) || ts.isStringLiteral(p.name))) return p.name.text;
  return null;
}

/** The argument names a call sends: an object literal's keys, none when there is no argument. */
function sentKeys(site: CallSite): string[] | null {
  const args = site.call.arguments[1];
  if (!args) return [];
  if (!ts.isObjectLiteralExpression(args)) return null;
  return args.properties.map(propertyName).filter((n): n is string => n !== null);
}

// The table's types as the interface writes them.
function describeType(checker: ts.TypeChecker, type: ts.Type): string {
  const t = checker.getNonNullableType(type);
  if (t.flags & ts.TypeFlags.Unknown || t.flags & ts.TypeFlags.Any) return "unknown";
  if (t.flags & ts.TypeFlags.StringLike) return "string";
  if (t.flags & ts.TypeFlags.NumberLike) return "number";
  if (t.flags & ts.TypeFlags.BooleanLike) return "boolean";
  return checker.typeToString(t);
}

function expectedType(manifestType: string): string {
  switch (manifestType) {
    case "string":
      return "string";
    case "boolean":
      return "boolean";
    case "u16":
    case "u32":
    case "u64":
    case "usize":
      return "number";
    case "json":
      return "unknown";
    case "string[]":
      return "string[]";
    case "map<string,string>":
      return "Record<string, string>";
    default:
      return manifestType;
  }
}

const manifest = loadManifest();
const table = new Map(manifest.commands.map((c) => [c.name, c]));
// The client and its records are type-checked; elsewhere only the calls' shape is read.
const clientPath = path.join(uiRoot, "app", "ipc", "client.ts");
const program = ts.createProgram([clientPath], {
  strict: true,
  noEmit: true,
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  skipLibCheck: true,
  types: [],
});
const checker = program.getTypeChecker();
const sites = sourceFiles().flatMap((f) =>
  callSites(
    program.getSourceFile(f) ?? ts.createSourceFile(f, fs.readFileSync(f, "utf8"), ts.ScriptTarget.ES2022, true),
  ),
);
const clientFile = path.join("app", "ipc", "client.ts");

describe("the interface against the native command table", () => {
  it("reads a manifest of the whole table", () => {
    expect(manifest.commands.length).toBeGreaterThan(0);
    expect(sites.some((s) => s.file === clientFile)).toBe(true);
  });

  it("calls only commands of the table, with the table's argument names", () => {
    const problems: string[] = [];
    for (const site of sites) {
      const where = `${site.file}:${site.line} ${site.command}`;
      const command = table.get(site.command);
      if (!command) {
        problems.push(`${where}: no such command in the native table`);
        continue;
      }
      if (command.body === "raw") {
        const options = site.call.arguments[2];
        const headers =
          options && ts.isObjectLiteralExpression(options)
            ? options.properties.find((p) => propertyName(p) === "headers")
            : undefined;
        const sent =
          headers && ts.isPropertyAssignment(headers) && ts.isObjectLiteralExpression(headers.initializer)
            ? headers.initializer.properties.map(propertyName)
            : [];
        if (JSON.stringify(sent) !== JSON.stringify(command.headers ?? []))
          problems.push(`${where}: sends headers ${JSON.stringify(sent)}, the table reads ${JSON.stringify(command.headers)}`);
        continue;
      }
      const keys = sentKeys(site);
      if (keys === null) {
        problems.push(`${where}: arguments are not an object literal`);
        continue;
      }
      const known = new Set(command.args.map((a) => a.name));
      for (const k of keys) if (!known.has(k)) problems.push(`${where}: sends \`${k}\`, which the table does not read`);
      for (const a of command.args)
        if (a.required && !keys.includes(a.name)) problems.push(`${where}: leaves out the required \`${a.name}\``);
    }
    expect(problems).toEqual([]);
  });

  it("gives the client's arguments the table's types", () => {
    const problems: string[] = [];
    for (const site of sites.filter((s) => s.file === clientFile)) {
      const command = table.get(site.command);
      const args = site.call.arguments[1];
      if (!command || command.body === "raw" || !args || !ts.isObjectLiteralExpression(args)) continue;
      for (const p of args.properties) {
        const name = propertyName(p);
        const arg = command.args.find((a) => a.name === name);
        if (!arg) continue;
        const node = ts.isShorthandPropertyAssignment(p) ? p.name : (p as ts.PropertyAssignment).initializer;
        const got = describeType(checker, checker.getTypeAtLocation(node));
        const want = expectedType(arg.type);
        if (want !== "unknown" && got !== want)
          problems.push(`${site.command} \`${arg.name}\`: the client sends ${got}, the table reads ${arg.type}`);
      }
    }
    expect(problems).toEqual([]);
  });

  it("declares the argument records as the table reads them", () => {
    const types = program.getSourceFile(path.join(uiRoot, "app", "ipc", "types.ts"))!;
    const problems: string[] = [];
    for (const [record, fields] of Object.entries(manifest.records)) {
      const decl = types.statements.find(
        (s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === record,
      );
      if (!decl) {
        problems.push(`${record}: not declared in app/ipc/types.ts`);
        continue;
      }
      const type = checker.getTypeAtLocation(decl.name);
      const members = checker.getPropertiesOfType(type);
      const memberNames = members.map((m) => m.name).sort();
      const fieldNames = fields.map((f) => f.name).sort();
      if (JSON.stringify(memberNames) !== JSON.stringify(fieldNames))
        problems.push(`${record}: fields ${memberNames.join(", ")} against the table's ${fieldNames.join(", ")}`);
      for (const field of fields) {
        const member = members.find((m) => m.name === field.name);
        if (!member) continue;
        const optional = (member.flags & ts.SymbolFlags.Optional) !== 0;
        if (optional === field.required)
          problems.push(`${record}.${field.name}: ${optional ? "optional" : "required"} here, not in the table`);
        const got = describeType(checker, checker.getTypeOfSymbolAtLocation(member, decl));
        const want = expectedType(field.type);
        if (want !== "unknown" && got !== want)
          problems.push(`${record}.${field.name}: ${got} here, ${field.type} in the table`);
      }
    }
    expect(problems).toEqual([]);
  });

  it("calls every command of the table somewhere", () => {
    const called = new Set(sites.map((s) => s.command));
    expect(manifest.commands.map((c) => c.name).filter((n) => !called.has(n))).toEqual([]);
  });
});
