// Validates bills of materials against the CycloneDX JSON schema of the
// version each one declares, in its strict form (no properties the schema
// does not name), with the CycloneDX library's own validator; each must
// declare the newest version the library validates.
//   node tests/release/sbom/validate.mjs BILL.cdx.json...
// Prints the schema's errors and ends with status 1 when a bill is invalid.
// The library and its validator are the packages of package-lock.json, which
// scripts/install-toolchain installs into build/sbom-check, not into the
// source tree.
import { readFile } from 'node:fs/promises'
import { createRequire } from 'node:module'

const modules = new URL('../../../build/sbom-check/', import.meta.url)
let library
try {
  library = createRequire(modules)('@cyclonedx/cyclonedx-library')
} catch (error) {
  console.error(`the CycloneDX library is not installed in ${modules.pathname}: run scripts/install-toolchain (${error.message})`)
  process.exit(2)
}
const { Validation, _Resources } = library

const bills = process.argv.slice(2)
if (bills.length === 0) {
  console.error('usage: node validate.mjs BILL.cdx.json...')
  process.exit(2)
}
// The versions whose strict JSON schema the library carries, oldest first.
const schemas = _Resources.FILES.CDX.JSON_STRICT_SCHEMA
const versions = Object.keys(schemas).filter((version) => schemas[version] !== undefined)
  .sort((a, b) => a.localeCompare(b, 'en', { numeric: true }))
const newest = versions.at(-1)
let failed = false
for (const bill of bills) {
  const text = await readFile(bill, 'utf8')
  const version = JSON.parse(text).specVersion
  if (!versions.includes(version)) {
    console.error(`${bill}: specVersion ${JSON.stringify(version)} is no CycloneDX version this library validates`)
    failed = true
    continue
  }
  if (version !== newest) {
    console.error(`${bill}: CycloneDX ${version}, where the newest this library validates is ${newest}`)
    failed = true
  }
  const errors = await new Validation.JsonStrictValidator(version).validate(text)
  if (errors === null) {
    console.log(`${bill}: valid CycloneDX ${version} (strict JSON schema)`)
  } else {
    console.error(`${bill}: not valid CycloneDX ${version}:\n${JSON.stringify(errors, null, 2)}`)
    failed = true
  }
}
process.exit(failed ? 1 : 0)
