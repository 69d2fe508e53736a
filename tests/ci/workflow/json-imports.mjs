// Module hook: GitHub's workflow parser imports its JSON schema without the
// import attribute that Node.js 20 asks for; this gives it.
export async function load(url, context, next) {
  if (new URL(url).pathname.endsWith('.json')) {
    return next(url, { ...context, importAttributes: { ...context.importAttributes, type: 'json' } })
  }
  return next(url, context)
}
